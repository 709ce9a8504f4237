// The main window: its tab set, the order in which the program starts, and the rules
// updater. Each tab is a widget of its own with its controls, layout and handlers
// (SearchTab.cpp, DownloadsTab.cpp, SettingsTab.cpp); the window's side of each, what the tab
// asks of the session, is in MainForm_Search.cpp, MainForm_Tasks.cpp and MainForm_Config.cpp.

#include "shell/MainForm_Unit.h"

#include "download/DownListModel.h"
#include "download/DownQueue.h"
#include "platform/Fonts.h"
#include "platform/FormWidgets.h"
#include "platform/Pictures.h"
#include "platform/WorkerThread.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>

using FormWidgets::Named;

namespace {

// The window's session: the files of AAppExePath's program (empty: the running one's), and the
// task list kept in Tasks.json between runs.
TSessionOptions WindowSessionOptions(const QString &AAppExePath, const TMainFormOptions &AOptions) {
  TSessionOptions Options;
  Options.AppExePath = AAppExePath;
  Options.ExeFolderProbe = AOptions.ExeFolderProbe;
  Options.RulesUrl = AOptions.RulesUrl;
  Options.KeepTaskList = true;
  Options.KeepProxyPassword = AOptions.KeepProxyPassword;
  return Options;
}

}  // namespace

TMainForm::TMainForm(const QString &AAppExePath, TMainFormOptions AOptions, QWidget *parent)
    : QWidget(parent),
      FSession(std::make_unique<TSession>(WindowSessionOptions(AAppExePath, AOptions))),
      FOptions(std::move(AOptions)),
      FDownQueue(&FSession->Queue()),
      pcWenkuPerlConfig(FSession->Rules()),
      MainPageControl(CreateTabSet()),
      SearchPanelTabSheet(new TSearchTab(FOptions.GeneralError, MainPageControl)),
      DownPanelTabSheet(new TDownloadsTab(FSession->Tasks(), FOptions.GeneralError, MainPageControl)),
      ConfigTabSheet(new TSettingsTab(FOptions.FolderChooser, FOptions.GeneralError, MainPageControl)),
      LogoImage(SearchPanelTabSheet->LogoImage),
      SearchEdit(SearchPanelTabSheet->SearchEdit),
      SearchButton(SearchPanelTabSheet->SearchButton),
      AllRadioButton(SearchPanelTabSheet->AllRadioButton),
      TXTRadioButton(SearchPanelTabSheet->TXTRadioButton),
      DOCRadioButton(SearchPanelTabSheet->DOCRadioButton),
      PDFRadioButton(SearchPanelTabSheet->PDFRadioButton),
      PPTRadioButton(SearchPanelTabSheet->PPTRadioButton),
      XLSRadioButton(SearchPanelTabSheet->XLSRadioButton),
      SortLabel(SearchPanelTabSheet->SortLabel),
      Ob0Label(SearchPanelTabSheet->Ob0Label),
      Ob2Label(SearchPanelTabSheet->Ob2Label),
      Ob1Label(SearchPanelTabSheet->Ob1Label),
      ShowSearchListView(SearchPanelTabSheet->ShowSearchListView),
      ShowSearchListModel(SearchPanelTabSheet->ShowSearchListModel),
      ShowSearchListDelegate(SearchPanelTabSheet->ShowSearchListDelegate),
      SearchResultLabel(SearchPanelTabSheet->SearchResultLabel),
      SearchHintLabel(SearchPanelTabSheet->SearchHintLabel),
      DownButton(SearchPanelTabSheet->DownButton),
      FileTitleFontLabel(SearchPanelTabSheet->FileTitleFontLabel),
      SynopsisFont(SearchPanelTabSheet->SynopsisFont),
      DefaultFontLabel(SearchPanelTabSheet->DefaultFontLabel),
      ShowDownListView(DownPanelTabSheet->ShowDownListView),
      ShowDownListModel(DownPanelTabSheet->ShowDownListModel),
      ShowDownListDelegate(DownPanelTabSheet->ShowDownListDelegate),
      NewDownTaskButton(DownPanelTabSheet->NewDownTaskButton),
      OpenDownPathButton(DownPanelTabSheet->OpenDownPathButton),
      OpenFileAction(DownPanelTabSheet->OpenFileAction),
      OpenPathAction(DownPanelTabSheet->OpenPathAction),
      RedownloadAction(DownPanelTabSheet->RedownloadAction),
      DelTaskAction(DownPanelTabSheet->DelTaskAction),
      GeneralGroupBox(ConfigTabSheet->GeneralGroupBox),
      AddTaskShowDownPanelCheckBox(ConfigTabSheet->AddTaskShowDownPanelCheckBox),
      SearchGroupBox(ConfigTabSheet->SearchGroupBox),
      SearchPageCountLabel(ConfigTabSheet->SearchPageCountLabel),
      SearchPageCountComboBox(ConfigTabSheet->SearchPageCountComboBox),
      DownGroupBox(ConfigTabSheet->DownGroupBox),
      DownloadPathLabel(ConfigTabSheet->DownloadPathLabel),
      DownloadPathEdit(ConfigTabSheet->DownloadPathEdit),
      BrowseButton(ConfigTabSheet->BrowseButton),
      MaxRunningTasksLabel(ConfigTabSheet->MaxRunningTasksLabel),
      MaxRunningTasksComboBox(ConfigTabSheet->MaxRunningTasksComboBox),
      SaveEncodingLabel(ConfigTabSheet->SaveEncodingLabel),
      SaveEncodingComboBox(ConfigTabSheet->SaveEncodingComboBox),
      SaveConfigButton(ConfigTabSheet->SaveConfigButton) {
  CreateControls();
  FormCreate();
  ConnectHandlers();
}

TMainForm::~TMainForm() {
  // The session's end, while the window is still whole: unfinished tasks give back the names
  // they reserved, and the list's last change is written (its workers were stopped by the
  // program's run, MainWindowRun, or run on in a program that keeps running).
  FSession->Leave();
  // The task list's model goes before the session's list that it shows.
  DownPanelTabSheet->ReleaseTaskList();
}

// ---------------------------------------------------------------------------------------------
// Controls

QTabWidget *TMainForm::CreateTabSet() {
  InstallFontSubstitutions();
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
  auto *TabSet = Named(new QTabWidget(this), "MainPageControl");
  TabSet->setIconSize(QSize(24, 24));
  Layout->addWidget(TabSet);
  return TabSet;
}

void TMainForm::CreateControls() {
  // Icons 0, 1, 2 of the tab icon set, in tab order.
  MainPageControl->addTab(SearchPanelTabSheet, RenderSvg(QStringLiteral(":/TabSearch.svg"), QSize(24, 24)),
                          QStringLiteral("文库搜索　"));
  MainPageControl->addTab(DownPanelTabSheet, RenderSvg(QStringLiteral(":/TabDownload.svg"), QSize(24, 24)),
                          DownTabCaption(0));
  MainPageControl->addTab(ConfigTabSheet, RenderSvg(QStringLiteral(":/TabConfig.svg"), QSize(24, 24)),
                          QStringLiteral("程序设置　"));
  // The completion notice of each document the session's list ends.
  ShowDownListModel->Tasks().SetCompleteNotice(
      [this](const QString &ATitle, const QString &AFileName) { ShowDownCompleteNotice(ATitle, AFileName); });
}

void TMainForm::ConnectHandlers() {
  connect(MainPageControl, &QTabWidget::currentChanged, this,
          [this, Change = Guarded(&TMainForm::MainPageControlChange)] {
            if (!FSwitchingTabInCode) Change();
          });
  ConnectConfigHandlers();
  ConnectSearchHandlers();
  ConnectTaskHandlers();
}

void TMainForm::ShowInfo(QWidget *AParent, const QString &AText) const {
  ShowInfoMessage(AParent, AText, FOptions.InfoMessage);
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
  if (!AEvent->isAccepted()) return;
  SaveTaskListChange();
  Q_EMIT MainFormClosed();
}

// ---------------------------------------------------------------------------------------------
// Start-up

void TMainForm::FormCreate() {
  // 1. Titles.
  SetApplicationTitle();
  setWindowTitle(QStringLiteral("Quirewell"));
  // 2-6. The session's start: the executable's folder, where the program's files are kept
  // (beside a portable executable, else the desktop's folders), the default settings with the
  // settings file over them (LoadConfig), and the live rule set (LoadWenkuPerlConfig).
  FSession->Open();
  // 7. The rules updater.
  StartRulesUpdater();
  // 8. The download folder; a failure passes in silence. Temporary files that a killed run
  // left in it go; everything else there stays.
  FSession->PrepareDownloadFolder();
  // 9. The task list of the last run, its unfinished tasks waiting under the limit.
  RestoreTaskList();
  // 10. The search tab, without running the tab set's change handler.
  ShowTabSheet(SearchPanelTabSheet);
}

// The session reads the live rule set again when its updater ends (GetWenkuPerlConfigThreadTerminate's
// work); it does nothing once the session, and with it the window, is gone.
void TMainForm::StartRulesUpdater() {
  // The settings page tells whether local rules are in force, as read at the start and again
  // after the update.
  ShowLocalRules();
  connect(FSession.get(), &TSession::RulesUpdaterEnded, this, &TMainForm::ShowLocalRules);
  FSession->StartRulesUpdater();
}

void TMainForm::GetWenkuPerlConfigThreadTerminate(TWorkerThread *) { LoadWenkuPerlConfig(); }

void TMainForm::LoadWenkuPerlConfig() { FSession->LoadRules(); }

void TMainForm::MainPageControlChange() {
  if (MainPageControl->currentWidget() == ConfigTabSheet) FillConfigTab();
}

// ---------------------------------------------------------------------------------------------
// Settings

void TMainForm::LoadConfig() { FSession->LoadSettings(); }

void TMainForm::SaveConfig() { FSession->Settings().Save(); }
