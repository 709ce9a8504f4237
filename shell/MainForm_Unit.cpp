// The main window: its tab set, the order in which the program starts, and the rules
// updater. Each tab's controls and handlers live in a file of their own: the search tab in
// MainForm_Search.cpp, the downloads tab in MainForm_Tasks.cpp, the settings tab in
// MainForm_Config.cpp.

#include "shell/MainForm_Unit.h"

#include "download/DownListModel.h"
#include "download/DownQueue.h"
#include "platform/Fonts.h"
#include "platform/FormWidgets.h"
#include "platform/Pictures.h"
#include "platform/WorkerThread.h"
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

namespace {

// The window's session: the files of AAppExePath's program (empty: the running one's), and the
// task list kept in Tasks.json between runs.
TSessionOptions WindowSessionOptions(const QString &AAppExePath, const TMainFormOptions &AOptions) {
  TSessionOptions Options;
  Options.AppExePath = AAppExePath;
  Options.ExeFolderProbe = AOptions.ExeFolderProbe;
  Options.RulesUrl = AOptions.RulesUrl;
  Options.KeepTaskList = true;
  return Options;
}

}  // namespace

TMainForm::TMainForm(const QString &AAppExePath, TMainFormOptions AOptions, QWidget *parent)
    : QWidget(parent),
      FSession(std::make_unique<TSession>(WindowSessionOptions(AAppExePath, AOptions))),
      pcWenkuPerlConfig(FSession->Rules()),
      FOptions(std::move(AOptions)),
      FDownQueue(&FSession->Queue()) {
  InstallFontSubstitutions();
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
  delete ShowDownListModel;
  ShowDownListModel = nullptr;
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
            if (!FSwitchingTabInCode) Change();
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
void TMainForm::StartRulesUpdater() { FSession->StartRulesUpdater(); }

void TMainForm::GetWenkuPerlConfigThreadTerminate(TWorkerThread *) { LoadWenkuPerlConfig(); }

void TMainForm::LoadWenkuPerlConfig() { FSession->LoadRules(); }

void TMainForm::MainPageControlChange() {
  if (MainPageControl->currentWidget() == ConfigTabSheet) FillConfigTab();
}

// ---------------------------------------------------------------------------------------------
// Settings

void TMainForm::LoadConfig() { FSession->LoadSettings(); }

void TMainForm::SaveConfig() { FSession->Settings().Save(); }
