// The main window: its tab set, the order in which the program starts, and the rules
// updater. Each tab's controls and handlers live in a file of their own: the search tab in
// MainForm_Search.cpp, the downloads tab in MainForm_Tasks.cpp, the settings tab in
// MainForm_Config.cpp.

#include "shell/MainForm_Unit.h"

#include "download/DownQueue.h"
#include "download/TaskListWriter.h"
#include "platform/DurableFiles.h"
#include "platform/Fonts.h"
#include "platform/FormWidgets.h"
#include "platform/Pictures.h"
#include "platform/WorkerThread.h"
#include "rules/GetWenkuPerlConfigThread_Unit.h"
#include "rules/WenkuPerlConfigFile.h"
#include "shell/EventRouter.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>

using FormWidgets::Named;

TMainForm::TMainForm(const QString &AAppExePath, TMainFormOptions AOptions, QWidget *parent)
    : QWidget(parent), FOptions(std::move(AOptions)) {
  InstallFontSubstitutions();
  FAppExePath = AAppExePath;
  CreateControls();
  FormCreate();
  ConnectHandlers();
}

TMainForm::~TMainForm() {
  GiveBackTaskNames();
  SaveTaskListChange();
}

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
                          DownTabCaption(0));
  MainPageControl->addTab(ConfigTabSheet, RenderSvg(QStringLiteral(":/TabConfig.svg"), QSize(24, 24)),
                          QStringLiteral("程序设置　"));

  CreateSearchTab();
  CreateDownTab();
  CreateConfigTab();
}

void TMainForm::ConnectHandlers() {
  FEventRouter = std::make_unique<TEventRouter>(nullptr, FOptions.GeneralError);
  connect(MainPageControl, &QTabWidget::currentChanged, this,
          [this, Change = Guarded(&TMainForm::MainPageControlChange)] {
            if (!FSwitchingTabInCode)
              Change();
          });
  ConnectConfigHandlers();
  ConnectSearchHandlers();
  ConnectTaskHandlers();
}

void TMainForm::RunHandler(const std::function<void()> &AHandler) const { RunGuarded(AHandler, FOptions.GeneralError); }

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
  if (!AEvent->isAccepted())
    return;
  SaveTaskListChange();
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
  // 3. Default settings, with their file: beside the executable when the program may write
  // there (a portable copy), else in the desktop's folders (an installed one).
  FPaths = AppPaths::ForExecutable(FAppExePath, FOptions.ExeFolderProbe);
  FSettings = TAppSettings(FPaths);
  // 4. The program's own files.
  FWenkuPerlConfigFileName = FPaths.WenkuPerlConfigFileName;
  // 5. Settings file over the defaults.
  LoadConfig();
  // 6. The live rule set.
  LoadWenkuPerlConfig();
  // 7. The rules updater.
  StartRulesUpdater();
  // 8. The download folder; a failure passes in silence. Temporary files that a killed run
  // left in it go; everything else there stays.
  FSettings.MakeDownloadFolder();
  DurableFiles::RemoveLeftoverTemporaryFiles(FSettings.DownloadPath());
  // 9. The task list of the last run, its unfinished tasks waiting under the limit.
  RestoreTaskList();
  // 10. The search tab, without running the tab set's change handler.
  ShowTabSheet(SearchPanelTabSheet);
}

void TMainForm::StartRulesUpdater() {
  const QString Url = FOptions.RulesUrl.isEmpty() ? TGetWenkuPerlConfigThread::RulesUrl() : FOptions.RulesUrl;
  auto *Updater = new TGetWenkuPerlConfigThread(Url, FWenkuPerlConfigFileName);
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

void TMainForm::MainPageControlChange() {
  if (MainPageControl->currentWidget() == ConfigTabSheet)
    FillConfigTab();
}

// ---------------------------------------------------------------------------------------------
// Settings

void TMainForm::LoadConfig() {
  FSettings.Load();
  FDownQueue->SetLimit(FSettings.MaxRunningTasks());
}

void TMainForm::SaveConfig() { FSettings.Save(); }
