#include "shell/MainForm_Unit.h"

#include "download/DownCompleteMsgForm_Unit.h"
#include "download/DownListModel.h"
#include "platform/DurableFiles.h"
#include "platform/ProfileFile.h"
#include "platform/WorkerThread.h"
#include "rules/GetWenkuPerlConfigThread_Unit.h"
#include "rules/WenkuPerlConfigFile.h"
#include "search/SearchListDelegate.h"
#include "search/SearchListModel.h"
#include "shell/Application.h"
#include "shell/Convert.h"
#include "shell/Fonts.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSvgRenderer>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

const QString ConfigSection = QStringLiteral("Config");
const QString FolderPrompt = QStringLiteral("请选择章节存放的文件夹:");

// Folder paths end in the separator; a path without one gets it appended. The empty path is
// left alone (the callers decide what it means).
QString WithTrailingSeparator(const QString &APath) {
  if (APath.isEmpty() || APath.endsWith(QLatin1Char('/')))
    return APath;
  return APath + QLatin1Char('/');
}

// Creates the folder with its missing parents; the outcome is not reported.
void ForceFolder(const QString &APath) {
  if (!APath.isEmpty())
    QDir().mkpath(APath);
}

QPixmap RenderSvg(const QString &AFileName, QSize ASize) {
  QPixmap Pixmap(ASize);
  Pixmap.fill(Qt::transparent);
  QSvgRenderer Renderer(AFileName);
  QPainter Painter(&Pixmap);
  Renderer.render(&Painter);
  return Pixmap;
}

// A push button with some room round its caption.
QPushButton *Button(const QString &ACaption, QWidget *AParent, const char *AName) {
  auto *Result = new QPushButton(ACaption, AParent);
  Result->setObjectName(QString::fromLatin1(AName));
  Result->setMinimumWidth(Result->sizeHint().width() + 16);
  return Result;
}

template <class T> T *Named(T *AWidget, const char *AName) {
  AWidget->setObjectName(QString::fromLatin1(AName));
  return AWidget;
}

QLabel *FontLabel(QWidget *AParent, const char *AName, int APixelSize, QColor AColor) {
  auto *Label = Named(new QLabel(AParent), AName);
  Label->setFont(SongFont(APixelSize));
  QPalette Palette = Label->palette();
  Palette.setColor(QPalette::WindowText, AColor);
  Label->setPalette(Palette);
  Label->setVisible(false);
  return Label;
}

QTreeView *ReportListView(QWidget *AParent, const char *AName, QAbstractItemView::SelectionMode AMode) {
  auto *View = Named(new QTreeView(AParent), AName);
  View->setRootIsDecorated(false);
  View->setUniformRowHeights(true);
  View->setItemsExpandable(false);
  View->setSelectionBehavior(QAbstractItemView::SelectRows);
  View->setSelectionMode(AMode);
  View->setEditTriggers(QAbstractItemView::NoEditTriggers);
  View->setAllColumnsShowFocus(true);
  View->header()->setSectionsMovable(false);
  View->header()->setStretchLastSection(false);
  return View;
}

} // namespace

TMainForm::TMainForm(const QString &AAppExePath, QWidget *parent) : QWidget(parent) {
  InstallFontSubstitutions();
  FAppExePath = AAppExePath;
  CreateControls();
  FormCreate();
  ConnectHandlers();
}

TMainForm::~TMainForm() {
  // The window's helper objects (event filters that route the controls' events to the
  // handlers, models, timers) go first, while the window is still whole: the controls send
  // events while they are removed, and those must not reach handlers of a half-removed window.
  QList<QPointer<QObject>> Helpers;
  for (QObject *Child : children())
    if (!Child->isWidgetType() && !qobject_cast<QLayout *>(Child))
      Helpers << Child;
  for (const QPointer<QObject> &Helper : Helpers)
    delete Helper.data();
}

void TMainForm::SetFolderChooserForTests(TFolderChooser AChooser) { FFolderChooser = std::move(AChooser); }

// ---------------------------------------------------------------------------------------------
// Controls

void TMainForm::CreateControls() {
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(QStringLiteral("Quirewell"));
  setFont(SongFont(12));
  resize(794, 480);
  if (const QScreen *Screen = QGuiApplication::primaryScreen()) {
    QRect Frame(QPoint(), size());
    Frame.moveCenter(Screen->availableGeometry().center());
    move(Frame.topLeft());
  }

  // The tab set keeps 6 px to the left edge, 5 to the right, 8 to the top and 90 to the
  // bottom; the band below it shows the window's background colour.
  auto *Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(6, 8, 5, 90);
  Layout->setSpacing(0);
  MainPageControl = Named(new QTabWidget(this), "MainPageControl");
  MainPageControl->setIconSize(QSize(24, 24));
  Layout->addWidget(MainPageControl);

  SearchPanelTabSheet = Named(new QWidget, "SearchPanelTabSheet");
  DownPanelTabSheet = Named(new QWidget, "DownPanelTabSheet");
  ConfigTabSheet = Named(new QWidget, "ConfigTabSheet");
  // Icons 0, 1, 2 of the tab icon set, in tab order.
  MainPageControl->addTab(SearchPanelTabSheet, RenderSvg(QStringLiteral(":/TabSearch.svg"), QSize(24, 24)),
                          QStringLiteral("文库搜索　"));
  MainPageControl->addTab(DownPanelTabSheet, RenderSvg(QStringLiteral(":/TabDownload.svg"), QSize(24, 24)),
                          QStringLiteral("正在下载　"));
  MainPageControl->addTab(ConfigTabSheet, RenderSvg(QStringLiteral(":/TabConfig.svg"), QSize(24, 24)),
                          QStringLiteral("程序设置　"));

  CreateSearchTab();
  CreateDownTab();
  CreateConfigTab();
}

void TMainForm::CreateSearchTab() {
  QWidget *Page = SearchPanelTabSheet;

  LogoImage = Named(new QLabel(Page), "LogoImage");
  LogoImage->setPixmap(RenderSvg(QStringLiteral(":/Logo.svg"), QSize(137, 46)));
  LogoImage->setFixedSize(137, 46);

  SearchEdit = Named(new QLineEdit(Page), "SearchEdit");
  SearchEdit->setFont(SongFont(19));
  SearchButton = Button(QStringLiteral("搜索文库"), Page, "SearchButton");
  SearchButton->setMinimumHeight(SearchEdit->sizeHint().height());

  // Type filter: each button carries the service's type code as its tag.
  struct TRadio {
    QRadioButton *TMainForm::*Member;
    const char *Name;
    const char *Caption;
    int Tag;
  };
  const TRadio Radios[] = {
      {&TMainForm::AllRadioButton, "AllRadioButton", "全部", 0},
      {&TMainForm::TXTRadioButton, "TXTRadioButton", "TXT", 5},
      {&TMainForm::DOCRadioButton, "DOCRadioButton", "DOC", 1},
      {&TMainForm::PDFRadioButton, "PDFRadioButton", "PDF", 2},
      {&TMainForm::PPTRadioButton, "PPTRadioButton", "PPT", 3},
      {&TMainForm::XLSRadioButton, "XLSRadioButton", "XLS", 4},
  };
  auto *RadioGroup = new QButtonGroup(Page);
  auto *FilterRow = new QHBoxLayout;
  FilterRow->setSpacing(10);
  for (const TRadio &R : Radios) {
    auto *Radio = Named(new QRadioButton(QString::fromUtf8(R.Caption), Page), R.Name);
    Radio->setProperty("tag", R.Tag);
    RadioGroup->addButton(Radio);
    FilterRow->addWidget(Radio);
    this->*R.Member = Radio;
  }
  AllRadioButton->setChecked(true);

  // Sort labels: each carries its sort code as its tag; ordinary text until the first search.
  FilterRow->addSpacing(24);
  SortLabel = Named(new QLabel(QStringLiteral("排序："), Page), "SortLabel");
  FilterRow->addWidget(SortLabel);
  struct TSortLabel {
    QLabel *TMainForm::*Member;
    const char *Name;
    const char *Caption;
    int Tag;
  };
  const TSortLabel SortLabels[] = {
      {&TMainForm::Ob0Label, "Ob0Label", "相关性", 0},
      {&TMainForm::Ob2Label, "Ob2Label", "最多下载", 2},
      {&TMainForm::Ob1Label, "Ob1Label", "最新上传", 1},
  };
  for (size_t I = 0; I < std::size(SortLabels); ++I) {
    if (I > 0)
      FilterRow->addWidget(new QLabel(QStringLiteral("|"), Page));
    const TSortLabel &S = SortLabels[I];
    auto *Label = Named(new QLabel(QString::fromUtf8(S.Caption), Page), S.Name);
    Label->setProperty("tag", S.Tag);
    this->*S.Member = Label;
    FilterRow->addWidget(Label);
  }
  FilterRow->addStretch(1);

  auto *SearchRow = new QHBoxLayout;
  SearchRow->addWidget(SearchEdit, 1);
  SearchRow->addWidget(SearchButton);

  auto *SearchBox = new QVBoxLayout;
  SearchBox->setSpacing(6);
  SearchBox->addLayout(SearchRow);
  SearchBox->addLayout(FilterRow);

  auto *Top = new QHBoxLayout;
  Top->setSpacing(12);
  Top->addWidget(LogoImage, 0, Qt::AlignTop);
  Top->addLayout(SearchBox, 1);

  ShowSearchListView = ReportListView(Page, "ShowSearchListView", QAbstractItemView::ExtendedSelection);
  SetupSearchListColumns();

  SearchHintLabel = Named(
      new QLabel(QStringLiteral("提示：下载器支持多选下载，按Ctrl或Shift加点击进行多选。"), Page),
      "SearchHintLabel");
  DownButton = Button(QStringLiteral("下载所有选定的文档"), Page, "DownButton");
  auto *Bottom = new QHBoxLayout;
  Bottom->addWidget(SearchHintLabel);
  Bottom->addStretch(1);
  Bottom->addWidget(DownButton);

  FileTitleFontLabel = FontLabel(Page, "FileTitleFontLabel", 14, QColor(198, 79, 6));
  SynopsisFont = FontLabel(Page, "SynopsisFont", 12, QColor(153, 153, 153));
  DefaultFontLabel = FontLabel(Page, "DefaultFontLabel", 12, QColor(0, 0, 0));

  auto *Layout = new QVBoxLayout(Page);
  Layout->setContentsMargins(8, 8, 8, 8);
  Layout->setSpacing(8);
  Layout->addLayout(Top);
  Layout->addWidget(ShowSearchListView, 1);
  Layout->addLayout(Bottom);
}

void TMainForm::SetupSearchListColumns() {
  // The hits' model gives the captions "文件标题", "上传时间", "页数", "下载次数", "操作"; the
  // columns start at 388, 80, 90, 90 and 90 px; the delegate paints the 55 px rows.
  ShowSearchListModel = new TSearchListModel(ShowSearchListView);
  ShowSearchListDelegate = new TSearchListDelegate(ShowSearchListView);
  SetupSearchListView(ShowSearchListView, ShowSearchListModel, ShowSearchListDelegate);
}

void TMainForm::CreateDownTab() {
  QWidget *Page = DownPanelTabSheet;
  ShowDownListView = ReportListView(Page, "ShowDownListView", QAbstractItemView::SingleSelection);
  SetupDownListColumns();

  NewDownTaskButton = Button(QStringLiteral("新建下载任务"), Page, "NewDownTaskButton");
  OpenDownPathButton = Button(QStringLiteral("打开下载文件夹"), Page, "OpenDownPathButton");
  auto *Bottom = new QHBoxLayout;
  Bottom->addWidget(NewDownTaskButton);
  Bottom->addStretch(1);
  Bottom->addWidget(OpenDownPathButton);

  auto *Layout = new QVBoxLayout(Page);
  Layout->setContentsMargins(8, 8, 8, 8);
  Layout->setSpacing(8);
  Layout->addWidget(ShowDownListView, 1);
  Layout->addLayout(Bottom);
}

void TMainForm::SetupDownListColumns() {
  // An untitled 30 px column, the title taking the remaining width, progress 100, actions 240.
  // The task list's model gives the captions: none, "文件标题", "下载进度", "操作".
  ShowDownListModel = new TDownListModel(ShowDownListView);
  ShowDownListModel->SetCompleteNotice(&ShowDownCompleteMsg);
  ShowDownListView->setModel(ShowDownListModel);
  QHeaderView *Header = ShowDownListView->header();
  Header->setMinimumSectionSize(30);
  ShowDownListView->setColumnWidth(0, 30);
  ShowDownListView->setColumnWidth(2, 100);
  ShowDownListView->setColumnWidth(3, 240);
  Header->setSectionResizeMode(0, QHeaderView::Fixed);
  Header->setSectionResizeMode(1, QHeaderView::Stretch);
  Header->setSectionResizeMode(2, QHeaderView::Fixed);
  Header->setSectionResizeMode(3, QHeaderView::Fixed);
}

void TMainForm::CreateConfigTab() {
  QWidget *Page = ConfigTabSheet;

  GeneralGroupBox = Named(new QGroupBox(QStringLiteral("常规"), Page), "GeneralGroupBox");
  AddTaskShowDownPanelCheckBox = Named(
      new QCheckBox(QStringLiteral("增加任务后跳转到“正在下载”介面"), GeneralGroupBox), "AddTaskShowDownPanelCheckBox");
  auto *GeneralLayout = new QVBoxLayout(GeneralGroupBox);
  GeneralLayout->addWidget(AddTaskShowDownPanelCheckBox);

  SearchGroupBox = Named(new QGroupBox(QStringLiteral("搜索"), Page), "SearchGroupBox");
  SearchPageCountLabel = Named(new QLabel(QStringLiteral("搜索页数："), SearchGroupBox), "SearchPageCountLabel");
  SearchPageCountComboBox = Named(new QComboBox(SearchGroupBox), "SearchPageCountComboBox");
  SearchPageCountComboBox->setEditable(false); // a fixed choice, no typing
  SearchPageCountComboBox->addItems({QStringLiteral("5"), QStringLiteral("10"), QStringLiteral("15"), QStringLiteral("20")});
  SearchPageCountComboBox->setMinimumWidth(80);
  auto *SearchLayout = new QHBoxLayout(SearchGroupBox);
  SearchLayout->addWidget(SearchPageCountLabel);
  SearchLayout->addWidget(SearchPageCountComboBox);
  SearchLayout->addStretch(1);

  DownGroupBox = Named(new QGroupBox(QStringLiteral("下载"), Page), "DownGroupBox");
  DownloadPathLabel = Named(new QLabel(QStringLiteral("下载保存路径："), DownGroupBox), "DownloadPathLabel");
  DownloadPathEdit = Named(new QLineEdit(DownGroupBox), "DownloadPathEdit");
  BrowseButton = Button(QStringLiteral("浏览..."), DownGroupBox, "BrowseButton");
  auto *DownLayout = new QHBoxLayout(DownGroupBox);
  DownLayout->addWidget(DownloadPathLabel);
  DownLayout->addWidget(DownloadPathEdit, 1);
  DownLayout->addWidget(BrowseButton);

  SaveConfigButton = Button(QStringLiteral("保存设置"), Page, "SaveConfigButton");

  auto *Layout = new QVBoxLayout(Page);
  Layout->setContentsMargins(10, 10, 10, 10);
  Layout->setSpacing(10);
  Layout->addWidget(GeneralGroupBox);
  Layout->addWidget(SearchGroupBox);
  Layout->addWidget(DownGroupBox);
  Layout->addWidget(SaveConfigButton, 0, Qt::AlignLeft);
  Layout->addStretch(1);
}

void TMainForm::ConnectHandlers() {
  connect(MainPageControl, &QTabWidget::currentChanged, this, [this] {
    if (!FSwitchingTabInCode)
      RunGuarded([this] { MainPageControlChange(); });
  });
  // One handler for the three edits of the settings page.
  connect(SearchPageCountComboBox, &QComboBox::currentIndexChanged, this,
          [this] { RunGuarded([this] { SearchPageCountComboBoxChange(); }); });
  connect(DownloadPathEdit, &QLineEdit::textChanged, this,
          [this] { RunGuarded([this] { SearchPageCountComboBoxChange(); }); });
  connect(AddTaskShowDownPanelCheckBox, &QCheckBox::toggled, this,
          [this] { RunGuarded([this] { SearchPageCountComboBoxChange(); }); });
  connect(BrowseButton, &QPushButton::clicked, this, [this] { RunGuarded([this] { BrowseButtonClick(); }); });
  connect(SaveConfigButton, &QPushButton::clicked, this, [this] { RunGuarded([this] { SaveConfigButtonClick(); }); });
  ConnectSearchHandlers();
  ConnectTaskHandlers();
}

void TMainForm::ShowTabSheet(QWidget *ATabSheet) {
  FSwitchingTabInCode = true;
  MainPageControl->setCurrentWidget(ATabSheet);
  FSwitchingTabInCode = false;
}

void TMainForm::paintEvent(QPaintEvent *) {
  QPainter Painter(this);
  Painter.fillRect(rect(), Color());
}

void TMainForm::closeEvent(QCloseEvent *AEvent) {
  QWidget::closeEvent(AEvent);
  if (AEvent->isAccepted())
    Q_EMIT MainFormClosed();
}

// ---------------------------------------------------------------------------------------------
// Start-up

void TMainForm::FormCreate() {
  // 1. Titles.
  SetApplicationTitle();
  setWindowTitle(QStringLiteral("Quirewell"));
  // 2. The executable's folder, ending in the separator.
  if (FAppExePath.isEmpty())
    FAppExePath = QCoreApplication::applicationDirPath();
  FAppExePath = WithTrailingSeparator(FAppExePath);
  // 3. Default settings.
  FDownloadPath = FAppExePath + QStringLiteral("Download/");
  FSearchPageCount = 5;
  FAddTaskShowDownPanel = true;
  // 4. The program's own files.
  FConfigFileName = FAppExePath + QStringLiteral("Config.ini");
  FWenkuPerlConfigFileName = FAppExePath + QStringLiteral("Rolay.ini");
  // 5. Settings file over the defaults.
  LoadConfig();
  // 6. The live rule set.
  LoadWenkuPerlConfig();
  // 7. The rules updater.
  StartRulesUpdater();
  // 8. The download folder; a failure passes in silence. Temporary files that a killed run
  // left in it go; everything else there stays.
  ForceFolder(FDownloadPath);
  DurableFiles::RemoveLeftoverTemporaryFiles(FDownloadPath);
  // 9. The search tab, without running the tab set's change handler.
  ShowTabSheet(SearchPanelTabSheet);
  // 10. No press under way.
  FSearchButtonDown = false;
  FOpenFileButton = false;
  FOpenPathButton = false;
  FDelTaskButton = false;
}

void TMainForm::StartRulesUpdater() {
  auto *Updater = new TGetWenkuPerlConfigThread(TGetWenkuPerlConfigThread::RulesUrl(), FWenkuPerlConfigFileName);
  // The end notice is in place before the updater can end. It runs on this thread, and does
  // nothing once the window is gone.
  const QPointer<TMainForm> Self(this);
  Updater->SetOnTerminate([Self](TWorkerThread *Sender) {
    if (Self)
      Self->GetWenkuPerlConfigThreadTerminate(Sender);
  });
  Updater->Start();
}

void TMainForm::GetWenkuPerlConfigThreadTerminate(TWorkerThread *) { LoadWenkuPerlConfig(); }

void TMainForm::LoadWenkuPerlConfig() { LoadWenkuPerlConfigFile(FWenkuPerlConfigFileName, pcWenkuPerlConfig); }

// ---------------------------------------------------------------------------------------------
// Settings

void TMainForm::LoadConfig() {
  const TProfileFile Config(FConfigFileName);
  FDownloadPath = Config.ReadString(ConfigSection, QStringLiteral("DownloadPath"), FDownloadPath);
  FSearchPageCount = Config.ReadInteger(ConfigSection, QStringLiteral("SearchPageCount"), FSearchPageCount);
  FAddTaskShowDownPanel = Config.ReadBool(ConfigSection, QStringLiteral("AddTaskShowDownPanel"), FAddTaskShowDownPanel);
  // An empty folder has no place to save into: it stands for the default folder.
  if (FDownloadPath.isEmpty())
    FDownloadPath = FAppExePath + QStringLiteral("Download/");
  FDownloadPath = WithTrailingSeparator(FDownloadPath);
}

void TMainForm::SaveConfig() {
  TProfileFile Config(FConfigFileName);
  Config.WriteString(ConfigSection, QStringLiteral("DownloadPath"), FDownloadPath);
  Config.WriteInteger(ConfigSection, QStringLiteral("SearchPageCount"), FSearchPageCount);
  Config.WriteBool(ConfigSection, QStringLiteral("AddTaskShowDownPanel"), FAddTaskShowDownPanel);
  ForceFolder(FDownloadPath);
}

void TMainForm::MainPageControlChange() {
  if (MainPageControl->currentWidget() != ConfigTabSheet)
    return;
  // Show the live settings; the edits raise their change events, so the save button is
  // disabled last.
  SearchPageCountComboBox->setCurrentIndex(SearchPageCountComboBox->findText(QString::number(FSearchPageCount)));
  DownloadPathEdit->setText(FDownloadPath);
  AddTaskShowDownPanelCheckBox->setChecked(FAddTaskShowDownPanel);
  SaveConfigButton->setEnabled(false);
}

void TMainForm::SearchPageCountComboBoxChange() { SaveConfigButton->setEnabled(true); }

void TMainForm::BrowseButtonClick() {
  const QString Start = DownloadPathEdit->text();
  const QString StartFolder = (!Start.isEmpty() && QFileInfo(Start).isDir()) ? Start : QString();
  QString Chosen;
  if (FFolderChooser)
    Chosen = FFolderChooser(this, FolderPrompt, StartFolder);
  else
    Chosen = QFileDialog::getExistingDirectory(this, FolderPrompt, StartFolder, QFileDialog::ShowDirsOnly);
  if (Chosen.isEmpty())
    return; // cancelled
  DownloadPathEdit->setText(WithTrailingSeparator(Chosen));
}

void TMainForm::SaveConfigButtonClick() {
  // Throws when no page count is selected (the shown text is empty); nothing changes then.
  const int PageCount = StrToInt(SearchPageCountComboBox->currentText());
  const QString Path = DownloadPathEdit->text();
  if (Path.isEmpty()) {
    // An empty folder cannot be saved into: ask for one and change nothing.
    ShowInfoMessage(this, QStringLiteral("请填写或选择下载保存路径!"));
    return;
  }
  FSearchPageCount = PageCount;
  FDownloadPath = WithTrailingSeparator(Path);
  FAddTaskShowDownPanel = AddTaskShowDownPanelCheckBox->isChecked();
  SaveConfig();
  SaveConfigButton->setEnabled(false);
  ShowInfoMessage(this, QStringLiteral("设置已经保存!"));
}
