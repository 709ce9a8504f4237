// The settings tab of the main window: its controls, filling them with the live settings when
// the user opens the tab, the folder chooser, and saving to the settings file.

#include "shell/MainForm_Unit.h"

#include "download/DownQueue.h"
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

void TMainForm::CreateConfigTab() {
  QWidget *Page = ConfigTabSheet;

  GeneralGroupBox = Named(new QGroupBox(QStringLiteral("常规"), Page), "GeneralGroupBox");
  AddTaskShowDownPanelCheckBox = Named(new QCheckBox(QStringLiteral("增加任务后跳转到“正在下载”介面"), GeneralGroupBox),
                                       "AddTaskShowDownPanelCheckBox");
  auto *GeneralLayout = new QVBoxLayout(GeneralGroupBox);
  GeneralLayout->addWidget(AddTaskShowDownPanelCheckBox);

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

void TMainForm::ConnectConfigHandlers() {
  // One handler for the five edits of the settings page.
  connect(SearchPageCountComboBox, &QComboBox::currentIndexChanged, this,
          Guarded(&TMainForm::SearchPageCountComboBoxChange));
  connect(MaxRunningTasksComboBox, &QComboBox::currentIndexChanged, this,
          Guarded(&TMainForm::SearchPageCountComboBoxChange));
  connect(SaveEncodingComboBox, &QComboBox::currentIndexChanged, this,
          Guarded(&TMainForm::SearchPageCountComboBoxChange));
  connect(DownloadPathEdit, &QLineEdit::textChanged, this, Guarded(&TMainForm::SearchPageCountComboBoxChange));
  connect(AddTaskShowDownPanelCheckBox, &QCheckBox::toggled, this, Guarded(&TMainForm::SearchPageCountComboBoxChange));
  connect(BrowseButton, &QPushButton::clicked, this, Guarded(&TMainForm::BrowseButtonClick));
  connect(SaveConfigButton, &QPushButton::clicked, this, Guarded(&TMainForm::SaveConfigButtonClick));
}

void TMainForm::FillConfigTab() {
  // Show the live settings; the edits raise their change events, so the save button is
  // disabled last.
  SearchPageCountComboBox->setCurrentIndex(SearchPageCountComboBox->findText(QString::number(SearchPageCount())));
  DownloadPathEdit->setText(DownloadPath());
  AddTaskShowDownPanelCheckBox->setChecked(AddTaskShowDownPanel());
  MaxRunningTasksComboBox->setCurrentIndex(MaxRunningTasksIndex(MaxRunningTasks()));
  SaveEncodingComboBox->setCurrentIndex(SaveEncodingComboBox->findText(SaveEncoding::Name(SaveEncoding())));
  SaveConfigButton->setEnabled(false);
}

void TMainForm::SearchPageCountComboBoxChange() { SaveConfigButton->setEnabled(true); }

void TMainForm::BrowseButtonClick() {
  const QString Start = FSession->Settings().AbsoluteFolder(DownloadPathEdit->text());
  const QString StartFolder = (!Start.isEmpty() && QFileInfo(Start).isDir()) ? Start : QString();
  QString Chosen;
  if (FOptions.FolderChooser)
    Chosen = FOptions.FolderChooser(this, FolderPrompt, StartFolder);
  else {
    QFileDialog Chooser(this, FolderPrompt, StartFolder);
    Chooser.setFileMode(QFileDialog::Directory);
    Chooser.setOption(QFileDialog::ShowDirsOnly);
    // Modal to the window only: the completion notice stays usable meanwhile.
    Chooser.setWindowModality(Qt::WindowModal);
    if (Chooser.exec() == QDialog::Accepted) Chosen = Chooser.selectedFiles().value(0);
  }
  if (Chosen.isEmpty()) return;  // cancelled
  DownloadPathEdit->setText(WithTrailingSeparator(Chosen));
}

void TMainForm::SaveConfigButtonClick() {
  // Throws when no page count is selected (the shown text is empty); nothing changes then.
  const int PageCount = StrToInt(SearchPageCountComboBox->currentText());
  const QString Typed = DownloadPathEdit->text();
  if (Typed.isEmpty()) {
    // An empty folder cannot be saved into: ask for one and change nothing.
    ShowInfo(this, QStringLiteral("请填写或选择下载保存路径!"));
    return;
  }
  // A relative folder is read as the settings read it (the home folder for "~", else the
  // settings file's folder), never against the current folder; it is saved and shown absolute.
  const QString Path = FSession->Settings().AbsoluteFolder(Typed);
  // A folder that cannot be made or written into would let every download fetch all its pages
  // and then fail: it is refused here, and nothing changes.
  const QString Problem = TAppSettings::DownloadFolderProblem(Path);
  if (!Problem.isEmpty()) {
    ShowInfo(this, QStringLiteral("下载保存路径无法创建或写入：") + WithTrailingSeparator(Path) + u'\n' + Problem);
    return;
  }
  FSession->Settings().SetSearchPageCount(PageCount);
  FSession->Settings().SetDownloadPath(Path);
  FSession->Settings().SetAddTaskShowDownPanel(AddTaskShowDownPanelCheckBox->isChecked());
  FSession->Settings().SetMaxRunningTasks(MaxRunningTasksOfIndex(MaxRunningTasksComboBox->currentIndex()));
  FSession->Settings().SetSaveEncoding(SaveEncoding::OfName(SaveEncodingComboBox->currentText()));
  // The queue takes the new limit at once: a higher one starts waiting downloads now.
  FDownQueue->SetLimit(FSession->Settings().MaxRunningTasks());
  SaveConfig();
  DownloadPathEdit->setText(DownloadPath());
  SaveConfigButton->setEnabled(false);
  ShowInfo(this, QStringLiteral("设置已经保存!"));
}
