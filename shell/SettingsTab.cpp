#include "shell/SettingsTab.h"

#include "platform/FormWidgets.h"
#include "shell/Convert.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using FormWidgets::Button;
using FormWidgets::Named;

namespace {

const QString FolderPrompt = QStringLiteral("请选择章节存放的文件夹:");

// The running-download combo: items "1" to "10" at indexes 0 to 9, then "不限" (0, no limit).
int MaxRunningTasksIndex(int ACount) { return ACount == 0 ? TAppSettings::MaxRunningTasksLimit : ACount - 1; }
int MaxRunningTasksOfIndex(int AIndex) { return AIndex == TAppSettings::MaxRunningTasksLimit ? 0 : AIndex + 1; }

}  // namespace

TSettingsTab::TSettingsTab(TFolderChooser AFolderChooser, TGeneralErrorSink AErrorSink, QWidget *AParent)
    : QWidget(AParent), FFolderChooser(std::move(AFolderChooser)), FErrorSink(std::move(AErrorSink)) {
  setObjectName(QStringLiteral("ConfigTabSheet"));
  CreateControls();
  ConnectHandlers();
}

void TSettingsTab::CreateControls() {
  QWidget *Page = this;

  GeneralGroupBox = Named(new QGroupBox(QStringLiteral("常规"), Page), "GeneralGroupBox");
  AddTaskShowDownPanelCheckBox = Named(new QCheckBox(QStringLiteral("增加任务后跳转到“正在下载”介面"), GeneralGroupBox),
                                       "AddTaskShowDownPanelCheckBox");
  SkipDownloadedCheckBox =
      Named(new QCheckBox(QStringLiteral("跳过已下载的文档"), GeneralGroupBox), "SkipDownloadedCheckBox");
  SkipDownloadedCheckBox->setToolTip(QStringLiteral("再次加入列表中已下载完成、文件仍在的文档时，不重新下载"));
  auto *GeneralLayout = new QVBoxLayout(GeneralGroupBox);
  GeneralLayout->addWidget(AddTaskShowDownPanelCheckBox);
  GeneralLayout->addWidget(SkipDownloadedCheckBox);

  SearchGroupBox = Named(new QGroupBox(QStringLiteral("搜索"), Page), "SearchGroupBox");
  SearchPageCountLabel = Named(new QLabel(QStringLiteral("搜索页数："), SearchGroupBox), "SearchPageCountLabel");
  SearchPageCountComboBox = Named(new QComboBox(SearchGroupBox), "SearchPageCountComboBox");
  SearchPageCountComboBox->setEditable(false);  // a fixed choice, no typing
  SearchPageCountComboBox->addItems(
      {QStringLiteral("5"), QStringLiteral("10"), QStringLiteral("15"), QStringLiteral("20")});
  SearchPageCountComboBox->setMinimumWidth(80);
  auto *SearchLayout = new QHBoxLayout(SearchGroupBox);
  SearchLayout->addWidget(SearchPageCountLabel);
  SearchLayout->addWidget(SearchPageCountComboBox);
  SearchLayout->addStretch(1);

  DownGroupBox = Named(new QGroupBox(QStringLiteral("下载"), Page), "DownGroupBox");
  DownloadPathLabel = Named(new QLabel(QStringLiteral("下载保存路径："), DownGroupBox), "DownloadPathLabel");
  DownloadPathEdit = Named(new QLineEdit(DownGroupBox), "DownloadPathEdit");
  BrowseButton = Button(QStringLiteral("浏览..."), DownGroupBox, "BrowseButton");
  MaxRunningTasksLabel = Named(new QLabel(QStringLiteral("同时下载数："), DownGroupBox), "MaxRunningTasksLabel");
  MaxRunningTasksComboBox = Named(new QComboBox(DownGroupBox), "MaxRunningTasksComboBox");
  MaxRunningTasksComboBox->setEditable(false);
  for (int Count = 1; Count <= TAppSettings::MaxRunningTasksLimit; ++Count)
    MaxRunningTasksComboBox->addItem(QString::number(Count));
  MaxRunningTasksComboBox->addItem(QStringLiteral("不限"));
  MaxRunningTasksComboBox->setMinimumWidth(80);
  SaveEncodingLabel = Named(new QLabel(QStringLiteral("保存编码："), DownGroupBox), "SaveEncodingLabel");
  SaveEncodingComboBox = Named(new QComboBox(DownGroupBox), "SaveEncodingComboBox");
  SaveEncodingComboBox->setEditable(false);
  // The items are the names the settings file keeps.
  for (TSaveEncoding Encoding : {TSaveEncoding::Gbk, TSaveEncoding::Utf8})
    SaveEncodingComboBox->addItem(SaveEncoding::Name(Encoding));
  SaveEncodingComboBox->setMinimumWidth(80);
  auto *PathRow = new QHBoxLayout;
  PathRow->addWidget(DownloadPathLabel);
  PathRow->addWidget(DownloadPathEdit, 1);
  PathRow->addWidget(BrowseButton);
  auto *CountRow = new QHBoxLayout;
  CountRow->addWidget(MaxRunningTasksLabel);
  CountRow->addWidget(MaxRunningTasksComboBox);
  CountRow->addStretch(1);
  auto *EncodingRow = new QHBoxLayout;
  EncodingRow->addWidget(SaveEncodingLabel);
  EncodingRow->addWidget(SaveEncodingComboBox);
  EncodingRow->addStretch(1);
  auto *DownLayout = new QVBoxLayout(DownGroupBox);
  DownLayout->addLayout(PathRow);
  DownLayout->addLayout(CountRow);
  DownLayout->addLayout(EncodingRow);

  // The rules in force: whether a local rules file mends any of them.
  RulesGroupBox = Named(new QGroupBox(QStringLiteral("规则"), Page), "RulesGroupBox");
  LocalRulesLabel = Named(new QLabel(RulesGroupBox), "LocalRulesLabel");
  LocalRulesLabel->setWordWrap(true);
  auto *RulesLayout = new QVBoxLayout(RulesGroupBox);
  RulesLayout->addWidget(LocalRulesLabel);
  CreateNetworkControls();
  SaveConfigButton = Button(QStringLiteral("保存设置"), Page, "SaveConfigButton");

  auto *Layout = new QVBoxLayout(Page);
  Layout->setContentsMargins(10, 10, 10, 10);
  Layout->setSpacing(10);
  Layout->addWidget(GeneralGroupBox);
  Layout->addWidget(SearchGroupBox);
  Layout->addWidget(DownGroupBox);
  Layout->addWidget(NetworkGroupBox);
  Layout->addWidget(RulesGroupBox);
  Layout->addWidget(SaveConfigButton, 0, Qt::AlignLeft);
  Layout->addStretch(1);
}

void TSettingsTab::CreateNetworkControls() {
  NetworkGroupBox = Named(new QGroupBox(QStringLiteral("网络"), this), "NetworkGroupBox");
  ProxyLabel = Named(new QLabel(QStringLiteral("网络代理："), NetworkGroupBox), "ProxyLabel");
  ProxyModeComboBox = Named(new QComboBox(NetworkGroupBox), "ProxyModeComboBox");
  ProxyModeComboBox->setEditable(false);
  // In the order of TProxySetting::TMode.
  ProxyModeComboBox->addItems(
      {QStringLiteral("不使用代理"), QStringLiteral("使用系统代理"), QStringLiteral("使用以下代理")});
  ProxyAddressLabel = Named(new QLabel(QStringLiteral("代理地址："), NetworkGroupBox), "ProxyAddressLabel");
  ProxyAddressEdit = Named(new QLineEdit(NetworkGroupBox), "ProxyAddressEdit");
  ProxyAddressEdit->setPlaceholderText(QStringLiteral("http://主机:端口 或 socks5://用户名@主机:端口"));
  ProxyPasswordLabel = Named(new QLabel(QStringLiteral("代理密码："), NetworkGroupBox), "ProxyPasswordLabel");
  ProxyPasswordEdit = Named(new QLineEdit(NetworkGroupBox), "ProxyPasswordEdit");
  ProxyPasswordEdit->setEchoMode(QLineEdit::Password);
  auto *ModeRow = new QHBoxLayout;
  ModeRow->addWidget(ProxyLabel);
  ModeRow->addWidget(ProxyModeComboBox);
  ModeRow->addStretch(1);
  auto *AddressRow = new QHBoxLayout;
  AddressRow->addWidget(ProxyAddressLabel);
  AddressRow->addWidget(ProxyAddressEdit, 2);
  AddressRow->addWidget(ProxyPasswordLabel);
  AddressRow->addWidget(ProxyPasswordEdit, 1);
  auto *NetworkLayout = new QVBoxLayout(NetworkGroupBox);
  NetworkLayout->addLayout(ModeRow);
  NetworkLayout->addLayout(AddressRow);
  connect(ProxyModeComboBox, &QComboBox::currentIndexChanged, this, Guarded(&TSettingsTab::ProxyModeComboBoxChange));
  connect(ProxyAddressEdit, &QLineEdit::textChanged, this, Guarded(&TSettingsTab::SearchPageCountComboBoxChange));
  connect(ProxyPasswordEdit, &QLineEdit::textChanged, this, Guarded(&TSettingsTab::SearchPageCountComboBoxChange));
}

void TSettingsTab::ProxyModeComboBoxChange() {
  const bool Fixed = ProxyModeComboBox->currentIndex() == static_cast<int>(TProxySetting::TMode::Fixed);
  ProxyAddressEdit->setEnabled(Fixed);
  ProxyPasswordEdit->setEnabled(Fixed);
  SaveConfigButton->setEnabled(true);
}

void TSettingsTab::FillProxy(const TAppSettings &ASettings) {
  const TProxySetting &Proxy = ASettings.Proxy();
  ProxyModeComboBox->setCurrentIndex(static_cast<int>(Proxy.Mode));
  ProxyModeComboBoxChange();
  ProxyAddressEdit->setText(Proxy.Mode == TProxySetting::TMode::Fixed ? Proxy.Address : QString());
  ProxyPasswordEdit->clear();
  // Where the held password is: the desktop's keyring, or this run only (no keyring runs).
  QString Hint;
  if (!ASettings.ProxyPassword().isEmpty())
    Hint = ASettings.ProxyPasswordKept() ? QStringLiteral("已保存在密钥环，留空则不变")
                                         : QStringLiteral("仅本次运行有效，留空则不变");
  ProxyPasswordEdit->setPlaceholderText(Hint);
}

bool TSettingsTab::ShownProxyIsValid() const {
  if (ProxyModeComboBox->currentIndex() != static_cast<int>(TProxySetting::TMode::Fixed)) return true;
  TProxy Read;
  return Proxy::ParseAddress(ProxyAddressEdit->text(), Read);
}

void TSettingsTab::ConnectHandlers() {
  // One handler for the six edits of the settings page.
  connect(SearchPageCountComboBox, &QComboBox::currentIndexChanged, this,
          Guarded(&TSettingsTab::SearchPageCountComboBoxChange));
  connect(MaxRunningTasksComboBox, &QComboBox::currentIndexChanged, this,
          Guarded(&TSettingsTab::SearchPageCountComboBoxChange));
  connect(SaveEncodingComboBox, &QComboBox::currentIndexChanged, this,
          Guarded(&TSettingsTab::SearchPageCountComboBoxChange));
  connect(DownloadPathEdit, &QLineEdit::textChanged, this, Guarded(&TSettingsTab::SearchPageCountComboBoxChange));
  connect(AddTaskShowDownPanelCheckBox, &QCheckBox::toggled, this,
          Guarded(&TSettingsTab::SearchPageCountComboBoxChange));
  connect(SkipDownloadedCheckBox, &QCheckBox::toggled, this, Guarded(&TSettingsTab::SearchPageCountComboBoxChange));
  connect(BrowseButton, &QPushButton::clicked, this, &TSettingsTab::BrowseRequested);
  connect(SaveConfigButton, &QPushButton::clicked, this, &TSettingsTab::SaveRequested);
}

void TSettingsTab::FillConfigTab(const TAppSettings &ASettings) {
  // Show the settings; the edits raise their change events, so the save button is disabled
  // last.
  SearchPageCountComboBox->setCurrentIndex(
      SearchPageCountComboBox->findText(QString::number(ASettings.SearchPageCount())));
  DownloadPathEdit->setText(ASettings.DownloadPath());
  AddTaskShowDownPanelCheckBox->setChecked(ASettings.AddTaskShowDownPanel());
  SkipDownloadedCheckBox->setChecked(ASettings.SkipDownloaded());
  MaxRunningTasksComboBox->setCurrentIndex(MaxRunningTasksIndex(ASettings.MaxRunningTasks()));
  SaveEncodingComboBox->setCurrentIndex(SaveEncodingComboBox->findText(SaveEncoding::Name(ASettings.SaveEncoding())));
  FillProxy(ASettings);
  SaveConfigButton->setEnabled(false);
}

void TSettingsTab::SearchPageCountComboBoxChange() { SaveConfigButton->setEnabled(true); }

int TSettingsTab::ShownSearchPageCount() const { return StrToInt(SearchPageCountComboBox->currentText()); }

QString TSettingsTab::TypedDownloadPath() const { return DownloadPathEdit->text(); }

void TSettingsTab::ReadInto(TAppSettings &ASettings, int APageCount, const QString &ADownloadPath) const {
  ASettings.SetSearchPageCount(APageCount);
  ASettings.SetDownloadPath(ADownloadPath);
  ASettings.SetAddTaskShowDownPanel(AddTaskShowDownPanelCheckBox->isChecked());
  ASettings.SetSkipDownloaded(SkipDownloadedCheckBox->isChecked());
  ASettings.SetMaxRunningTasks(MaxRunningTasksOfIndex(MaxRunningTasksComboBox->currentIndex()));
  ASettings.SetSaveEncoding(SaveEncoding::OfName(SaveEncodingComboBox->currentText()));
  const auto Mode = static_cast<TProxySetting::TMode>(ProxyModeComboBox->currentIndex());
  if (Mode != TProxySetting::TMode::Fixed) {
    ASettings.SetProxy({Mode, {}});
    return;
  }
  if (!ProxyPasswordEdit->text().isEmpty()) ASettings.SetProxyPassword(ProxyPasswordEdit->text());
  // A password typed into the address goes to the held password (SetProxy), not the file.
  ASettings.SetProxy(TProxySetting::Fixed(ProxyAddressEdit->text().trimmed()));
  TProxy Read;
  if (Proxy::ParseAddress(ASettings.Proxy().Address, Read) && !Read.HasCredentials()) ASettings.SetProxyPassword({});
}

void TSettingsTab::ShowSaved(const QString &ADownloadPath) {
  DownloadPathEdit->setText(ADownloadPath);
  SaveConfigButton->setEnabled(false);
}

void TSettingsTab::ShowLocalRules(int ACount, const QString &AFileName) {
  LocalRulesLabel->setText(ACount > 0 ? QStringLiteral("本地规则（Rolay.local.ini）生效中：%1 条").arg(ACount)
                                      : QStringLiteral("本地规则（Rolay.local.ini）：未使用"));
  LocalRulesLabel->setToolTip(AFileName);
}

void TSettingsTab::ChooseDownloadFolder(const QString &AStartFolder) {
  // The chooser and its boxes belong to the window the tab is in.
  QWidget *Window = window();
  QString Chosen;
  if (FFolderChooser)
    Chosen = FFolderChooser(Window, FolderPrompt, AStartFolder);
  else {
    QFileDialog Chooser(Window, FolderPrompt, AStartFolder);
    Chooser.setFileMode(QFileDialog::Directory);
    Chooser.setOption(QFileDialog::ShowDirsOnly);
    // Modal to the window only: the completion notice stays usable meanwhile.
    Chooser.setWindowModality(Qt::WindowModal);
    if (Chooser.exec() == QDialog::Accepted) Chosen = Chooser.selectedFiles().value(0);
  }
  if (Chosen.isEmpty()) return;  // cancelled
  DownloadPathEdit->setText(WithTrailingSeparator(Chosen));
}
