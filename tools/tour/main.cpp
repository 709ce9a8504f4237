// pagelift-tour: the road of a typical document, walked through the real main window with
// the keyboard and the mouse, offscreen, against the sample service. Every step saves a
// picture of what the window shows and checks that it shows what it should.
//
//   pagelift-tour [--out DIR] [--shots DIR]
//
// DIR/app is the program's folder (Config.ini, Rolay.ini, Download/), made afresh each run;
// the pictures go to DIR/screenshots unless --shots names another folder. The sample service
// runs inside the tour on the address of the build's hosts (the demo build: 127.0.0.1:8765),
// its text pages over TLS on the next port (8766) with a certificate of the build's test
// authority, which the demo build trusts (PAGELIFT_EXTRA_CA_FILE).
// Exit status: 0 when every step showed what it should, 1 when one did not, 2 when the tour
// cannot run (wrong build, port taken, bad arguments).

#include "download/DownCompleteMsgForm_Unit.h"
#include "download/DownListFilter.h"
#include "download/DownListModel.h"
#include "download/NewDownTaskForm_Unit.h"
#include "download/TaskFileNames.h"
#include "platform/AnsiCodePage.h"
#include "platform/DesktopShell.h"
#include "platform/Fonts.h"
#include "platform/SoundPlayer.h"
#include "platform/WorkerThread.h"
#include "search/SearchListDelegate.h"
#include "search/SearchListModel.h"
#include "shell/Application.h"
#include "shell/MainForm_Unit.h"
#include "tests/support/TestCertificates.h"
#include "tools/sample-service/SampleSite.h"

#include "BuildSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHelpEvent>
#include <QInputMethodEvent>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

namespace {

// The search step types this keyword into the window and also hands it to TSampleSite::Search
// directly, so the expected hits come from the same catalogue the service answers from. Later
// steps queue further rows of this one result list and need at least ten hits.
const QString KeyWord = QStringLiteral("笔记");
// The first of the three addresses pasted in step 6. The other two are picked from the catalogue
// at run time.
const QString NewTaskId = QStringLiteral("258315f90242a8956bece4aa");
constexpr int TextPageDelayMs = 300;  // so that the downloads can be seen running
// The limit for a wait that names none. The two waits for a long queue to finish pass 120000
// instead, since every text page there costs the service's delay and two downloads run at once.
constexpr int StepTimeoutMs = 30000;

// Flushes after each line, so that the progress is visible at once even when the output goes to a
// pipe or a file.
void Print(const QString &AText) {
  const QByteArray Bytes = AText.toUtf8() + '\n';
  std::fwrite(Bytes.constData(), 1, static_cast<std::size_t>(Bytes.size()), stdout);
  std::fflush(stdout);
}

// Processes events (workers' hand-overs, deferred deletes) until APredicate holds or the time
// is up. Returns whether it held.
bool WaitFor(const std::function<bool()> &APredicate, int ATimeoutMs = StepTimeoutMs) {
  // The predicate is tested after a round of events and before the deadline, so it is evaluated at
  // least once even with a timeout of 0, and a condition that comes true in the last round still
  // counts.
  QDeadlineTimer Deadline(ATimeoutMs);
  for (;;) {
    // processEvents does not deliver deferred deletes by itself in the loop level that posted
    // them, so they are sent explicitly. Without this a window closed with deleteLater could stay
    // alive, and a wait for it to vanish would run into the timeout.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (APredicate()) return true;
    if (Deadline.hasExpired()) return false;
    // processEvents returns as soon as nothing is pending, so the short sleep keeps the loop from
    // spinning on the processor while the worker threads do their part.
    QThread::msleep(5);
  }
}

// The desktop does nothing in the tour: no document or folder is opened.
class TQuietDesktop : public TDesktopShell {
public:
  // Reports success, so that the program goes on as if the document had been opened. ShowInFolder
  // likewise does not call its failure callback.
  bool OpenDocument(const QString &) override { return true; }
  bool OpenFolder(const QString &) override { return true; }
  void ShowInFolder(const QString &, const TShowFailed &) override {}
};

// Drives one program window through the numbered steps. The steps are not independent: each builds
// on the rows, hits and settings the earlier ones left, so adding or dropping a task in one step
// changes the row counts that later steps expect. A failed check is recorded and the tour goes on;
// Run turns the record into the exit status.
class TTour {
public:
  // The program's folder and the pictures are kept apart because PrepareFolders deletes the former
  // as a whole, but removes only numbered pictures from the latter.
  TTour(const QString &AOutDir, const QString &AShotDir)
      : FAppDir(AOutDir + QStringLiteral("/app")), FShotDir(AShotDir) {}

  int Run();

private:
  // Checks a step's condition: prints it, and remembers a failure.
  bool Check(bool ACondition, const QString &AWhat) {
    // A condition that holds prints nothing. The result is handed back so that a caller can guard
    // the code that depends on it, as in "if (!Check(...)) return;".
    if (!ACondition) {
      Print(QStringLiteral("  FAILED: ") + AWhat);
      FFailed = true;
    }
    return ACondition;
  }
  // A timeout is an ordinary failed check: it is printed with AWhat and the caller decides whether
  // the step can go on.
  bool Wait(const std::function<bool()> &APredicate, const QString &AWhat, int ATimeoutMs = StepTimeoutMs) {
    return Check(WaitFor(APredicate, ATimeoutMs), AWhat);
  }
  // Saves a picture of the window with every other window of the program that is open.
  void Shot(const QString &AName, const QString &ACaption);
  // Leaves out an open tooltip or menu unless the matching flag is set, so that a leftover popup
  // does not slip into a picture.
  QImage Compose() const;

  // False means that the tour cannot run at all, which Run reports as status 2 and not as a failed
  // step.
  bool PrepareFolders();
  void StartUp();
  void Search();
  void QueueTwoHits();
  void WatchDownloads();
  void NewTaskDialog();
  void FailedTask();
  void Settings();
  void Queue();
  void PauseAndContinue();
  void Restart();
  void ManageList();
  // Opens the task list's context menu at the title of ARow (below the rows for -1); while it is
  // open, ADrive looks at it and may choose an action. A menu still open afterwards is closed.
  void UseTaskMenu(int ARow, const std::function<void(QMenu &)> &ADrive);
  // Shows the tooltip of ARow's title; true when it opened.
  bool ShowRowToolTip(int ARow);
  // Clicks AButton, which opens a message box, and answers the box with its first button once
  // ALook has seen it. False when no box opened.
  bool ClickThroughBox(QAbstractButton *AButton, const QString &AWhat, const std::function<void(QMessageBox &)> &ALook);
  // Opens a tab as the user does, by clicking it (0 search, 1 downloads, 2 settings).
  void ClickTab(int AIndex);
  bool CheckSavedFile(const TWenkuFile &ARecord);

  QString FAppDir;
  QString FShotDir;
  // Restart destroys this window and makes a new one. Pointers to its models, views and tabs must
  // therefore be fetched anew in each step and not kept across steps.
  std::unique_ptr<TMainForm> FForm;
  // Incremented before use, so the first picture is number 01. The number goes up even when saving
  // fails.
  int FShotCount = 0;
  // Set by Check and not cleared again, so one failure anywhere decides the result of the whole
  // run.
  bool FFailed = false;
  // Set just before the one Shot that wants the tooltip and cleared right after it; the same goes
  // for FWithMenu.
  bool FWithToolTip = false;  // the next picture shows the tooltip that is up
  bool FWithMenu = false;     // the next picture shows the menu that is open
  QStringList FSavedFiles;
};

QImage TTour::Compose() const {
  // The main window and the program's other open windows, each with a plain title bar as a
  // desktop would draw it, on a desktop-coloured ground.
  constexpr int TitleBar = 24;
  // The main window comes first because the windows are painted in list order: dialogs, notices,
  // menus and tooltips then lie on top of it.
  QList<QWidget *> Windows{FForm.get()};
  for (QWidget *Widget : QApplication::topLevelWidgets())
    if (Widget != FForm.get() && Widget->isVisible() && Widget->isWindow() &&
        (Widget->windowType() != Qt::ToolTip || FWithToolTip) &&
        (Widget->windowType() != Qt::Popup || (FWithMenu && qobject_cast<QMenu *>(Widget))))
      Windows.append(Widget);
  // A null rectangle united with another gives the other, so the first window alone sets the
  // initial bounds.
  QRect Bounds;
  if (qEnvironmentVariableIsSet("PAGELIFT_TOUR_DEBUG"))
    for (QWidget *Widget : QApplication::topLevelWidgets())
      Print(QStringLiteral("  [window %1 %2 visible=%3 geometry=%4,%5 %6x%7]")
                .arg(QString::fromLatin1(Widget->metaObject()->className()), Widget->windowTitle())
                .arg(Widget->isVisible())
                .arg(Widget->geometry().x())
                .arg(Widget->geometry().y())
                .arg(Widget->width())
                .arg(Widget->height()));
  // A tooltip and a menu have no frame of their own.
  const auto Framed = [](const QWidget *AWindow) {
    return AWindow->windowType() != Qt::ToolTip && AWindow->windowType() != Qt::Popup;
  };
  // The bounds take in the drawn frame, not just the client area. A window at (100,100) of 800x600
  // gets a frame at (99,75) of 802x626, and with the margin of 12 below the picture becomes
  // 826x650 with its corner at (87,63).
  for (QWidget *Window : Windows)
    Bounds |= Framed(Window) ? Window->geometry().adjusted(-1, -TitleBar - 1, 1, 1) : Window->geometry();
  Bounds.adjust(-12, -12, 12, 12);
  QImage Image(Bounds.size(), QImage::Format_RGB32);
  Image.fill(QColor(58, 68, 84));
  QPainter Painter(&Image);
  // Lets everything below be drawn in global screen coordinates. In the example above the client
  // area at (100,100) lands on pixel (13,37) of the picture.
  Painter.translate(-Bounds.topLeft());
  for (QWidget *Window : Windows) {
    const QRect Client = Window->geometry();
    if (!Framed(Window)) {
      // grab renders the widget itself into a pixmap, so a window covered by another one is still
      // drawn whole before the next is laid over it.
      Painter.drawPixmap(Client.topLeft(), Window->grab());
      continue;
    }
    // Must be the same adjustment as in the bounds above, or the title bar would be cut off at the
    // picture's edge.
    const QRect Frame = Client.adjusted(-1, -TitleBar - 1, 1, 1);
    Painter.fillRect(Frame, QColor(40, 44, 52));
    Painter.setPen(Qt::white);
    QFont Font = SongFont(13);
    Font.setBold(true);
    Painter.setFont(Font);
    Painter.drawText(QRect(Frame.left() + 10, Frame.top() + 1, Frame.width() - 20, TitleBar), Qt::AlignVCenter,
                     Window->windowTitle());
    Painter.drawPixmap(Client.topLeft(), Window->grab());
  }
  return Image;
}

void TTour::Shot(const QString &AName, const QString &ACaption) {
  // Gives pending layout and paint work a chance to run, so that the picture shows the state the
  // step has just reached. Handlers may run here, also when Shot is called from inside a dialog's
  // or menu's event loop.
  QCoreApplication::processEvents();
  // The number is padded to two digits, giving names such as 01-start.png. PrepareFolders
  // recognises old pictures by exactly this form, so the two patterns have to change together.
  const QString Path =
      QDir(FShotDir).filePath(QStringLiteral("%1-%2.png").arg(++FShotCount, 2, 10, QLatin1Char('0')).arg(AName));
  if (Check(Compose().save(Path), QStringLiteral("save the picture ") + Path))
    Print(QStringLiteral("  picture: ") + QDir::current().relativeFilePath(Path) + QStringLiteral("  (") + ACaption +
          QStringLiteral(")"));
}

bool TTour::PrepareFolders() {
  // The program's folder starts empty, as on a first start. Only a folder that an earlier
  // tour made (it holds the marker) is emptied.
  QDir App(FAppDir);
  if (App.exists()) {
    // The marker guards against deleting a folder of the user's that happens to be named by --out.
    // An existing folder without it stops the tour before anything is touched.
    if (!QFileInfo::exists(App.filePath(QStringLiteral(".pagelift-tour")))) {
      Print(QStringLiteral("pagelift-tour: %1 exists and was not made by the tour; choose another --out").arg(FAppDir));
      return false;
    }
    App.removeRecursively();
  }
  // mkpath also succeeds for a folder that is already there, so an existing picture folder is no
  // error.
  if (!QDir().mkpath(FAppDir) || !QDir().mkpath(FShotDir)) {
    Print(QStringLiteral("pagelift-tour: cannot make %1 or %2").arg(FAppDir, FShotDir));
    return false;
  }
  QFile Marker(App.filePath(QStringLiteral(".pagelift-tour")));
  // Opening for writing creates the empty file, which is all the marker needs; it is closed when
  // it goes out of scope. It is made after the old folder is removed, since it would otherwise be
  // deleted with it.
  Marker.open(QIODevice::WriteOnly);
  QDir Shots(FShotDir);
  // Matches two digits and a dash, so other files in a folder given with --shots are kept. Without
  // this, pictures of a longer earlier run would stay among the new ones.
  for (const QString &Old : Shots.entryList({QStringLiteral("[0-9][0-9]-*.png")}, QDir::Files)) Shots.remove(Old);
  return true;
}

void TTour::StartUp() {
  Print(QStringLiteral("1. Start-up: the window, the rules fetched from the service, the download folder"));
  // The real boxes and the folder chooser; an error dialog would be a failed step.
  TMainFormOptions Options;
  // Turns an error message into a failed check. The callback keeps a pointer to the tour, which
  // outlives the window because the tour owns it.
  Options.GeneralError = [this](const QString &AText) { Check(false, QStringLiteral("no error dialog: ") + AText); };
  FForm = std::make_unique<TMainForm>(FAppDir + QLatin1Char('/'), std::move(Options));
  FForm->show();
  Check(QTest::qWaitForWindowExposed(FForm.get()), QStringLiteral("the window is shown"));
  // The rules updater stores the service's rules file and the rule set is reloaded from it:
  // it then holds the service's second elimination pattern.
  Wait([&] { return FForm->pcWenkuPerlConfig.wcEliminatePerlArr.size() == 2; },
       QStringLiteral("the rules file is fetched from the service and loaded"));
  // Comes after the wait above because the rules arrive from the service in the background, and
  // the file can be looked for only once they have been loaded.
  Check(QFileInfo::exists(FForm->WenkuPerlConfigFileName()), QStringLiteral("Rolay.ini is stored"));
  Check(QFileInfo(FForm->DownloadPath()).isDir(), QStringLiteral("the download folder exists"));
  Check(FForm->MainPageControl->currentWidget() == FForm->SearchPanelTabSheet,
        QStringLiteral("the search tab is shown"));
  Shot(QStringLiteral("start"), QStringLiteral("the search tab after start-up"));
}

void TTour::Search() {
  Print(QStringLiteral("2. Search: a keyword typed, Enter, the results list fills"));
  // The click gives the search box the focus, as a user's would, before the text and the Enter key
  // are sent to it.
  QTest::mouseClick(FForm->SearchEdit, Qt::LeftButton);
  // Chinese text arrives from the input method as a committed string.
  QInputMethodEvent Commit;
  // keyClick sends single key presses and is no good for these characters, so the text is
  // committed through an input method event, and the check below confirms that the box took it.
  Commit.setCommitString(KeyWord);
  QCoreApplication::sendEvent(FForm->SearchEdit, &Commit);
  Check(FForm->SearchEdit->text() == KeyWord, QStringLiteral("the keyword is in the search box"));
  Shot(QStringLiteral("keyword"), QStringLiteral("the keyword typed into the search box"));

  QTest::keyClick(FForm->SearchEdit, Qt::Key_Return);
  // The expected count is taken from the catalogue rather than written down as a number, so adding
  // sample documents does not break this step.
  const int Expected = static_cast<int>(TSampleSite::Search(KeyWord, 0, 0).size());
  Wait([&] { return FForm->ShowSearchListModel->HitCount() == Expected; },
       QStringLiteral("the list shows the %1 hits of both result pages").arg(Expected));
  // An empty list gives a default record instead of an access to row 0, so a failed search ends in
  // failed checks and not in a crash.
  const TWenkuFile First =
      FForm->ShowSearchListModel->HitCount() > 0 ? FForm->ShowSearchListModel->Hit(0) : TWenkuFile();
  const QList<const TSampleDocument *> Catalogue = TSampleSite::Search(KeyWord, 0, 0);
  // The emptiness test comes first and short-circuits, so first() is not called on an empty list.
  Check(!Catalogue.isEmpty() && First.wfFileTitle == Catalogue.first()->Title &&
            First.wfSynopsis == Catalogue.first()->Synopsis,
        QStringLiteral("the first row is the first hit, title and synopsis cleaned of markup"));
  // Waited for separately from the rows, as the line of text need not be updated in the same
  // moment as the list.
  Wait([&] { return FForm->SearchResultLabel->text() == QStringLiteral("共找到 %1 个结果").arg(Expected); },
       QStringLiteral("the line under the list counts the %1 hits").arg(Expected));
  Shot(QStringLiteral("results"), QStringLiteral("the results list after Enter, with the count of the hits"));
}

void TTour::QueueTwoHits() {
  Print(QStringLiteral("3. Two hits selected (click, Ctrl+click) and queued with the row's download picture"));
  QTreeView *View = FForm->ShowSearchListView;
  QWidget *Viewport = View->viewport();
  // Computes the point at each call, in viewport coordinates, which is what the clicks on the
  // viewport expect.
  const auto RowPoint = [&](int ARow) { return View->visualRect(View->model()->index(ARow, 1)).center(); };
  // A plain click replaces whatever was selected and the Ctrl click adds to it, which leaves
  // exactly the first two rows.
  QTest::mouseClick(Viewport, Qt::LeftButton, Qt::NoModifier, RowPoint(0));
  QTest::mouseClick(Viewport, Qt::LeftButton, Qt::ControlModifier, RowPoint(1));
  Check(View->selectionModel()->selectedRows().size() == 2, QStringLiteral("two rows are selected"));
  Shot(QStringLiteral("selected"), QStringLiteral("two hits selected"));

  // The picture belongs to row 1 alone, but that row is part of the selection. Two new tasks
  // therefore show that the picture queues the whole selection and not just the row it sits on.
  const QPoint Picture = SearchRowGeometry(View, 1).ButtonRect.center();
  QTest::mouseMove(Viewport, Picture);
  QTest::mouseClick(Viewport, Qt::LeftButton, Qt::NoModifier, Picture);
  // Checked without a wait: the tasks have to be in the list by the time the click has been
  // handled. The same holds for the tab switch.
  Check(FForm->ShowDownListModel->rowCount() == 2, QStringLiteral("both selected hits became tasks"));
  Check(FForm->MainPageControl->currentWidget() == FForm->DownPanelTabSheet,
        QStringLiteral("the window switched to the downloads tab"));
}

void TTour::WatchDownloads() {
  Print(QStringLiteral("4. The downloads run (the tab counts them), complete, and the completion notice opens"));
  TDownListModel *Tasks = FForm->ShowDownListModel;
  // Finds the tab by its page rather than by a fixed position, and is read anew at each use
  // because the caption changes with the number of running tasks.
  const auto TabCaption = [this] {
    return FForm->MainPageControl->tabText(FForm->MainPageControl->indexOf(FForm->DownPanelTabSheet));
  };
  // A moment where both tasks have read a page and one at least is part-way.
  Wait(
      [&] {
        // Progress reads as pages done over pages in total. With "3/3" and "1/8" the first row is
        // not part-way but the second is, so the wait ends. With "2/5" and "0/0" the second row
        // has read nothing yet, and the poll is answered false whatever the first row says.
        bool PartWay = false;
        for (int Row = 0; Row < Tasks->rowCount(); ++Row) {
          const QStringList Parts = Tasks->Progress(Row).split(QLatin1Char('/'));
          if (Parts.size() != 2 || Parts[0].toInt() <= 0) return false;
          PartWay = PartWay || Parts[0].toInt() < Parts[1].toInt();
        }
        return PartWay;
      },
      QStringLiteral("the tasks are seen part-way with their progress"));
  // No events are processed between reading the count and the caption, so both belong to the same
  // moment. The comparison is exact, including the full-width space that ends the caption.
  Check(Tasks->Tasks().UnfinishedCount() > 0 &&
            TabCaption() == QStringLiteral("正在下载 (%1)　").arg(Tasks->Tasks().UnfinishedCount()),
        QStringLiteral("the downloads tab counts the running tasks: %1").arg(TabCaption()));
  Shot(QStringLiteral("downloading"), QStringLiteral("the task list while the downloads run; the tab counts them"));

  Wait(
      [&] {
        return Tasks->rowCount() == 2 && Tasks->StateIndex(0) == TDownListModel::StateComplete &&
               Tasks->StateIndex(1) == TDownListModel::StateComplete;
      },
      QStringLiteral("both tasks complete"));
  Check(TabCaption() == QStringLiteral("正在下载　"), QStringLiteral("the downloads tab reads 正在下载 again"));
  TDownCompleteMsgForm *Notice = DownCompleteMsgForm();
  // Guards the block on the notice being there, since everything inside uses its pointer.
  if (Check(Notice && Notice->isVisible(), QStringLiteral("the completion notice is open"))) {
    // Either task may be the one the notice names, because the order in which the two finish
    // depends on their lengths and on timing.
    Check(Notice->FileName() == Tasks->Tasks().Record(0).wfFileName ||
              Notice->FileName() == Tasks->Tasks().Record(1).wfFileName,
          QStringLiteral("the notice names a saved document"));
    // Run resets the counter before the window is made, so 1 means that two completed tasks shared
    // one notice and one sound.
    Check(SoundPlayer::PlayCount() == 1, QStringLiteral("the sound played once for the one notice window"));
    Shot(QStringLiteral("complete"), QStringLiteral("the completion notice over the finished tasks"));
    QTest::mouseClick(Notice->CloseButton, Qt::LeftButton);
    // The next step waits for a notice to open again, which proves something only when this one is
    // really gone. The lambda asks for the current notice and does not touch the old pointer,
    // which is dangling by then.
    Wait([] { return DownCompleteMsgForm() == nullptr; }, QStringLiteral("the notice closes"));
  }

  Print(QStringLiteral("5. The saved documents"));
  for (int Row = 0; Row < Tasks->rowCount(); ++Row) CheckSavedFile(Tasks->Tasks().Record(Row));
  Shot(QStringLiteral("saved"), QStringLiteral("the finished tasks; their files are in the download folder"));
}

bool TTour::CheckSavedFile(const TWenkuFile &ARecord) {
  const TSampleDocument *Document = FindSampleDocument(ARecord.wfFileId);
  // Ends here without a catalogue entry, as there would be no text to compare with and the pointer
  // is used below.
  if (!Check(Document != nullptr, QStringLiteral("the task is a document of the catalogue: ") + ARecord.wfFileId))
    return false;
  QFile File(ARecord.wfFileName);
  if (!Check(File.open(QIODevice::ReadOnly), QStringLiteral("the document is saved: ") + ARecord.wfFileName))
    return false;
  // The text of all pages, boiler-plate removed, lines ended by CR LF, in code page 936.
  const bool Same = Check(File.readAll() == AnsiCodePage::FromUnicode(Document->PlainText + QStringLiteral("\r\n")),
                          QStringLiteral("the saved text is the document's text: ") + ARecord.wfFileName);
  FSavedFiles.append(ARecord.wfFileName);
  // Printed for a file that was found, even when its text differs; the difference has been
  // reported by the check above.
  Print(QStringLiteral("  saved: ") + QDir::current().relativeFilePath(ARecord.wfFileName) +
        QStringLiteral("  (%1, %2 pages)").arg(Document->Title).arg(Document->PageCount));
  return Same;
}

void TTour::NewTaskDialog() {
  Print(QStringLiteral(
      "6. The new-task dialog with three pasted view addresses; each task takes its title from its pages"));
  // The usage notes and two more documents of the catalogue that no search hit of the tour
  // names, each with few pages.
  QStringList Ids{NewTaskId};
  // Takes the first two documents that qualify, in catalogue order. Hits are left out because
  // steps 3, 9 and 10 queue hits, and the row counts there are worked out for distinct documents.
  // Three pages at most keep the wait short under the page delay.
  for (const TSampleDocument &Document : SampleCatalogue()) {
    if (Ids.size() == 3) break;
    bool IsHit = false;
    for (int Row = 0; Row < FForm->ShowSearchListModel->HitCount() && !IsHit; ++Row)
      IsHit = FForm->ShowSearchListModel->Hit(Row).wfFileId == Document.Id;
    if (!IsHit && !Ids.contains(Document.Id) && Document.PageCount <= 3 &&
        !Document.Id.startsWith(QStringLiteral("bench-")))
      Ids << Document.Id;
  }
  if (!Check(Ids.size() == 3, QStringLiteral("three documents to add by their addresses"))) return;
  QStringList Urls;
  for (const QString &Id : std::as_const(Ids))
    Urls << QStringLiteral("http://" PAGELIFT_WEB_HOST "/view/") + Id + QStringLiteral(".html");
  // The addresses go into one line separated by spaces, so the step also tests that the dialog
  // splits them into three tasks.
  const QString Text = Urls.join(u' ');
  QGuiApplication::clipboard()->setText(Text);
  bool Seen = false;
  // The dialog is modal: it is driven from inside its own event loop. Should the click open
  // nothing, the timer fires later, finds the step over and does nothing.
  auto Open = std::make_shared<bool>(true);
  // The lambda refers to locals of this function, which are gone if it fires after the step has
  // returned. The flag is therefore shared and captured by value, and must be looked at before
  // anything else.
  QTimer::singleShot(0, [&, Open] {
    if (!*Open) return;
    TNewDownTaskForm *Dialog = nullptr;
    // The timer can fire before the dialog has become the active modal widget, so it is waited for
    // here. The predicate stores the dialog it finds, and the pointer is used only once the wait
    // has succeeded.
    if (!Wait([&] { return (Dialog = qobject_cast<TNewDownTaskForm *>(QApplication::activeModalWidget())) != nullptr; },
              QStringLiteral("the dialog opens")))
      return;
    Seen = true;
    QTest::mouseClick(Dialog->UrlEdit, Qt::LeftButton);
    QTest::keyClick(Dialog->UrlEdit, Qt::Key_V, Qt::ControlModifier);
    Check(Dialog->UrlEdit->text() == Text, QStringLiteral("the addresses are pasted into the box"));
    // Brings the start of the long text into view for the picture.
    Dialog->UrlEdit->setCursorPosition(0);
    Shot(QStringLiteral("new-task"), QStringLiteral("the new-task dialog with three pasted view addresses"));
    QTest::mouseClick(Dialog->DownButton, Qt::LeftButton);
    // A dialog left open would keep its event loop running and the click that opened it would not
    // return, so it is closed by force after the failure is noted.
    if (Dialog->isVisible()) {
      Check(false, QStringLiteral("the dialog closes after 开始下载"));
      Dialog->reject();
    }
  });
  // Returns only after the dialog has closed, because the dialog runs inside this click. The whole
  // lambda above is executed during this line.
  QTest::mouseClick(FForm->NewDownTaskButton, Qt::LeftButton);
  *Open = false;
  Check(Seen, QStringLiteral("the new-task dialog was shown"));

  TDownListModel *Tasks = FForm->ShowDownListModel;
  // The last address pasted is the newest task, at the top.
  bool Listed = Tasks->rowCount() == 5;
  // The first address pasted is the oldest of the three: Ids[0] is expected in row 2, Ids[1] in
  // row 1 and Ids[2] in row 0. Testing Listed in the loop condition keeps Record from being asked
  // for rows of a list that has the wrong length.
  for (int I = 0; I < 3 && Listed; ++I) Listed = Tasks->Tasks().Record(2 - I).wfFileId == Ids[I];
  if (!Check(Listed, QStringLiteral("three tasks at the top of the list, in the order pasted"))) return;
  // Looks at the three new rows; the two below were completed in step 4.
  const auto AllComplete = [&] {
    for (int Row = 0; Row < 3; ++Row)
      if (Tasks->StateIndex(Row) != TDownListModel::StateComplete) return false;
    return true;
  };
  Wait([&] { return AllComplete() && DownCompleteMsgForm() != nullptr; },
       QStringLiteral("the new tasks complete and the notice opens again"));
  // A lower bound and not an exact number, since how many notice windows the three completions
  // open depends on how they are spaced.
  Check(SoundPlayer::PlayCount() >= 2, QStringLiteral("the new notice window played the sound again"));
  for (int Row = 0; Row < 3; ++Row) {
    const TWenkuFile &Record = Tasks->Tasks().Record(Row);
    const TSampleDocument *Document = FindSampleDocument(Record.wfFileId);
    // The tasks were created from bare addresses, so a right title can only have come from the
    // downloaded pages. The file name is compared with the title after MakeSafeFileName, which may
    // have replaced characters.
    Check(Document && Record.wfFileTitle == Document->Title &&
              QFileInfo(Record.wfFileName).fileName() ==
                  TaskFileNames::MakeSafeFileName(Document->Title) + QStringLiteral(".txt"),
          QStringLiteral("the task added by its address has its real title and file name: ") + Record.wfFileTitle);
    CheckSavedFile(Record);
  }
  Shot(QStringLiteral("new-task-done"), QStringLiteral("the pasted documents saved under their real titles"));
  if (TDownCompleteMsgForm *Notice = DownCompleteMsgForm()) QTest::mouseClick(Notice->CloseButton, Qt::LeftButton);
}

void TTour::FailedTask() {
  Print(QStringLiteral(
      "7. A document the service does not have fails, one it loses midway is incomplete: the tooltips say why"));
  TWenkuFile Missing;
  Missing.wfFileId = QStringLiteral("000000000000000000000000");
  Missing.wfFileTitle = QStringLiteral("不存在的文档");
  // Added by a direct call, because no search hit leads to a document the service lacks. New tasks
  // go to the top, hence row 0 in the wait below.
  FForm->AddTaskDownWenkuData(Missing);
  TDownListModel *Tasks = FForm->ShowDownListModel;
  if (!Wait(
          [&] {
            return Tasks->rowCount() > 0 && Tasks->Tasks().Record(0).wfFileId == Missing.wfFileId &&
                   Tasks->StateIndex(0) == TDownListModel::StateFailed;
          },
          QStringLiteral("the task fails after its five attempts")))
    return;
  QTreeView *View = FForm->ShowDownListView;
  // ViewIndexOfTask turns a row of the task list into the view's own index. The two can differ,
  // because the view may show a filtered list.
  const QRect Title = View->visualRect(FForm->DownPanelTabSheet->ViewIndexOfTask(0, TDownListModel::TitleColumn));
  const QPoint At = Title.center();
  // Sent by hand instead of letting the mouse rest on the row, which would depend on the toolkit's
  // hover delay. It needs the position both within the viewport and on the screen.
  QHelpEvent Help(QEvent::ToolTip, At, View->viewport()->mapToGlobal(At));
  QApplication::sendEvent(View->viewport(), &Help);
  Wait([] { return QToolTip::isVisible(); }, QStringLiteral("the tooltip opens"));
  Check(QToolTip::text().contains(QStringLiteral("下载失败：状态 404")),
        QStringLiteral("the tooltip names status 404"));
  FWithToolTip = true;
  Shot(QStringLiteral("failed-task"), QStringLiteral("a failed task's tooltip with its reason"));
  FWithToolTip = false;
  QToolTip::hideText();

  // A document the service loses after its second page: what was read is saved, and the task
  // is incomplete, not complete; its tooltip says where it stopped, and no notice opens.
  const TSampleDocument *Long = &SampleCatalogue().constFirst();
  // Once Long has four pages or more it is not replaced, so the first such document wins. The cut
  // comes after page 2, so a longer document is needed for pages to remain unread.
  for (const TSampleDocument &Document : SampleCatalogue())
    if (Long->PageCount < 4 && Document.PageCount >= 4) Long = &Document;
  TWenkuFile Cut;
  // The 2 in the prefix, the "2/" in the progress check and page 3 in the tooltip check belong
  // together: two pages are read and the third is the first to fail. Changing one means changing
  // all three.
  Cut.wfFileId = QStringLiteral("cut-2-") + Long->Id;
  Cut.wfFileTitle = QStringLiteral("中途丢失的文档");
  // Taken before the task is added, so that the later comparison covers its whole run.
  const int NoticesBefore = SoundPlayer::PlayCount();
  FForm->AddTaskDownWenkuData(Cut);
  if (Wait(
          [&] {
            return Tasks->rowCount() > 0 && Tasks->Tasks().Record(0).wfFileId == Cut.wfFileId &&
                   Tasks->StateIndex(0) == TDownListModel::StateIncomplete;
          },
          QStringLiteral("the cut-off document ends incomplete"))) {
    Check(QFileInfo(Tasks->Tasks().Record(0).wfFileName).isFile(), QStringLiteral("what was read is saved"));
    Check(SoundPlayer::PlayCount() == NoticesBefore, QStringLiteral("no chime for an incomplete document"));
    // For a document of nine pages the row has to read "2/9": the total stays that of the full
    // document.
    Check(Tasks->Progress(0) == QStringLiteral("2/%1").arg(Long->PageCount),
          QStringLiteral("the row keeps where it stopped"));
    if (ShowRowToolTip(0)) {
      Check(QToolTip::text().contains(QStringLiteral("未下载完：第 3 页起失败")),
            QStringLiteral("the tooltip says where it stopped and why"));
      FWithToolTip = true;
      Shot(QStringLiteral("incomplete-task"), QStringLiteral("an incomplete task's tooltip: where and why it stopped"));
      FWithToolTip = false;
      QToolTip::hideText();
    }
  }

  // Deleted by the keyboard, the list holding it in the active window as a user's click gives it.
  FForm->activateWindow();
  Check(QTest::qWaitForWindowActive(FForm.get()), QStringLiteral("the window is active"));
  View->setFocus(Qt::MouseFocusReason);
  // The row is looked up again for each task because deleting one shifts those below it. The
  // cut-off task is in row 0 and the missing one in row 1; once the first is gone the second has
  // moved up to row 0. Both must go, since step 9 counts on five rows.
  for (const QString &Id : {Cut.wfFileId, Missing.wfFileId}) {
    const int Row = Tasks->Tasks().FindTaskRow(Id);
    // A task that was not added, because an earlier wait failed and left it out, has no row; the
    // key press is skipped so that it cannot hit another task.
    if (Row < 0) continue;
    View->setCurrentIndex(FForm->DownPanelTabSheet->ViewIndexOfTask(Row));
    QTest::keyClick(View, Qt::Key_Delete);
  }
  Check(Tasks->Tasks().FindTaskRow(Missing.wfFileId) < 0 && Tasks->Tasks().FindTaskRow(Cut.wfFileId) < 0,
        QStringLiteral("the Delete key deletes the selected task"));
}

void TTour::Settings() {
  Print(QStringLiteral("8. The settings page: the page count changed and saved"));
  ClickTab(2);
  Check(FForm->MainPageControl->currentWidget() == FForm->ConfigTabSheet, QStringLiteral("the settings tab is shown"));
  // The value 5 is the program's default, visible here because the folder was emptied and no
  // earlier step changes the setting.
  Check(FForm->SearchPageCountComboBox->currentText() == QStringLiteral("5") && !FForm->SaveConfigButton->isEnabled(),
        QStringLiteral("the page shows 5 pages and the save button is off"));
  // On a closed combo box the Down key picks the next entry directly, which takes the choice from
  // 5 to 10.
  QTest::keyClick(FForm->SearchPageCountComboBox, Qt::Key_Down);
  Check(FForm->SearchPageCountComboBox->currentText() == QStringLiteral("10") && FForm->SaveConfigButton->isEnabled(),
        QStringLiteral("10 pages chosen and the save button is on"));
  Shot(QStringLiteral("settings"), QStringLiteral("the settings page with 10 result pages chosen"));

  ClickThroughBox(FForm->SaveConfigButton, QStringLiteral("the confirmation"), [&](QMessageBox &ABox) {
    Check(ABox.text() == QStringLiteral("设置已经保存!") && ABox.windowTitle() == QStringLiteral("提示"),
          QStringLiteral("the confirmation says 设置已经保存!"));
    Shot(QStringLiteral("settings-saved"), QStringLiteral("the settings saved"));
  });
  QFile Config(FForm->ConfigFileName());
  // Reads the file back from disk, which shows that the value was stored and not merely changed in
  // the window. The live value is checked separately below.
  Check(Config.open(QIODevice::ReadOnly) && Config.readAll().contains("SearchPageCount=10"),
        QStringLiteral("Config.ini holds SearchPageCount=10"));
  Check(FForm->SearchPageCount() == 10 && !FForm->SaveConfigButton->isEnabled(),
        QStringLiteral("the setting is live and the save button is off again"));
}

bool TTour::ClickThroughBox(QAbstractButton *AButton, const QString &AWhat,
                            const std::function<void(QMessageBox &)> &ALook) {
  // Set from inside the box's event loop and read after the click has returned. It stays false
  // when no box appeared.
  bool Seen = false;
  // The box is modal: it is answered from inside its own event loop. Should the click open
  // nothing, the timer fires later, finds the step over and does nothing.
  auto Open = std::make_shared<bool>(true);
  // Captures by reference under the same rule as in NewTaskDialog: the shared flag has to be
  // tested before any local is touched.
  QTimer::singleShot(0, [&, Open] {
    if (!*Open) return;
    QMessageBox *Box = nullptr;
    if (!Wait([&] { return (Box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) != nullptr; },
              AWhat + QStringLiteral(" opens")))
      return;
    Seen = true;
    ALook(*Box);
    // A box without buttons is closed with accept, since one that stayed open would keep the click
    // below from returning.
    QAbstractButton *Ok = Box->buttons().isEmpty() ? nullptr : Box->buttons().first();
    if (Ok)
      QTest::mouseClick(Ok, Qt::LeftButton);
    else
      Box->accept();
  });
  // Does not return until the box is closed, so ALook and the answer have both run before the next
  // line.
  QTest::mouseClick(AButton, Qt::LeftButton);
  *Open = false;
  return Check(Seen, AWhat + QStringLiteral(" was shown"));
}

void TTour::ClickTab(int AIndex) {
  QTabBar *Bar = FForm->MainPageControl->tabBar();
  // The tab's rectangle is in the tab bar's coordinates, which is why the click goes to the bar
  // and not to the tab widget.
  QTest::mouseClick(Bar, Qt::LeftButton, Qt::NoModifier, Bar->tabRect(AIndex).center());
}

void TTour::Queue() {
  Print(QStringLiteral("9. The download queue: 2 downloads at once, five more hits queued, the others wait"));
  ClickTab(2);
  FForm->MaxRunningTasksComboBox->setFocus();
  // Home goes to the first entry and Down to the second, so the result does not depend on what was
  // chosen before.
  QTest::keyClick(FForm->MaxRunningTasksComboBox, Qt::Key_Home);
  QTest::keyClick(FForm->MaxRunningTasksComboBox, Qt::Key_Down);
  Check(FForm->MaxRunningTasksComboBox->currentText() == QStringLiteral("2"), QStringLiteral("同时下载数 2 chosen"));
  ClickThroughBox(FForm->SaveConfigButton, QStringLiteral("the confirmation"), [](QMessageBox &) {});
  Check(FForm->MaxRunningTasks() == 2, QStringLiteral("the limit of 2 is live"));

  ClickTab(0);
  QTreeView *View = FForm->ShowSearchListView;
  // The row scrolled into view first, as the user scrolls down to it.
  const auto RowPoint = [&](int ARow) {
    // Scrolling moves the rows, so the rectangle is read after it. A point computed earlier would
    // belong to a different row.
    View->scrollTo(View->model()->index(ARow, 1));
    return View->visualRect(View->model()->index(ARow, 1)).center();
  };
  // Rows 0 and 1 were queued in step 3 and rows 2 to 6 follow now, so seven hits are the least
  // that will do.
  if (!Check(FForm->ShowSearchListModel->HitCount() >= 7, QStringLiteral("five more hits to queue"))) return;
  // The plain click also drops the selection left over from step 3, which the count of five below
  // relies on.
  QTest::mouseClick(View->viewport(), Qt::LeftButton, Qt::NoModifier, RowPoint(2));
  for (int Row = 3; Row < 7; ++Row)
    QTest::mouseClick(View->viewport(), Qt::LeftButton, Qt::ControlModifier, RowPoint(Row));
  Check(View->selectionModel()->selectedRows().size() == 5, QStringLiteral("five hits selected"));
  QTest::mouseClick(FForm->DownButton, Qt::LeftButton);
  TDownListModel *Tasks = FForm->ShowDownListModel;
  // Two tasks from step 3, three pasted in step 6 and these five make ten; the failed and the
  // cut-off task were deleted in step 7.
  Check(Tasks->rowCount() == 10 && FForm->MainPageControl->currentWidget() == FForm->DownPanelTabSheet,
        QStringLiteral("five tasks more, on the downloads tab"));
  const auto Count = [&](int AState) {
    int N = 0;
    for (int Row = 0; Row < Tasks->rowCount(); ++Row) N += Tasks->StateIndex(Row) == AState;
    return N;
  };
  Wait(
      [&] {
        // Row 4 is the lowest of the five new rows and one of the two that run, while row 0 at the
        // top still waits. Progress other than "0/0" means that row 4 has got its page count, so
        // the picture shows a download under way.
        return Count(TDownListModel::StateRunning) == 2 && Count(TDownListModel::StateWaiting) == 3 &&
               Tasks->Progress(4) != QStringLiteral("0/0");
      },
      QStringLiteral("two run, three wait their turn"));
  Check(Tasks->index(0, TDownListModel::TitleColumn)
            .data(Qt::ToolTipRole)
            .toString()
            .contains(QStringLiteral("排队等待")),
        QStringLiteral("a waiting row's tooltip says it waits its turn"));
  Shot(QStringLiteral("queue"), QStringLiteral("five more documents at 2 downloads at once: two run, three wait"));

  Wait([&] { return Count(TDownListModel::StateComplete) == 10; }, QStringLiteral("all ten tasks complete"), 120000);
  for (int Row = 0; Row < 5; ++Row) CheckSavedFile(Tasks->Tasks().Record(Row));
  CloseDownCompleteMsg();
}

bool TTour::ShowRowToolTip(int ARow) {
  QTreeView *View = FForm->ShowDownListView;
  const QPoint At =
      View->visualRect(FForm->DownPanelTabSheet->ViewIndexOfTask(ARow, TDownListModel::TitleColumn)).center();
  QHelpEvent Help(QEvent::ToolTip, At, View->viewport()->mapToGlobal(At));
  QApplication::sendEvent(View->viewport(), &Help);
  // A failure is already recorded by Wait; the result tells the caller whether there is a tooltip
  // to read. Hiding it again is left to the caller.
  return Wait([] { return QToolTip::isVisible(); }, QStringLiteral("the tooltip opens"));
}

void TTour::UseTaskMenu(int ARow, const std::function<void(QMenu &)> &ADrive) {
  QTreeView *View = FForm->ShowDownListView;
  TDownListModel *Tasks = FForm->ShowDownListModel;
  // Needs at least one task in the list, as the point below the rows is measured from the last
  // one.
  const QRect Last =
      View->visualRect(FForm->DownPanelTabSheet->ViewIndexOfTask(Tasks->rowCount() - 1, TDownListModel::TitleColumn));
  // For -1 the point lies one row height below the last row. With a last row from y 60 to 79, 20
  // high, it is y 99, still within the band the next row would take up and so clear of every task.
  const QPoint At =
      ARow >= 0
          ? View->visualRect(FForm->DownPanelTabSheet->ViewIndexOfTask(ARow, TDownListModel::TitleColumn)).center()
          : QPoint(Last.center().x(), Last.bottom() + Last.height());
  // The menu runs its own event loop: it is looked at from inside it.
  bool Driven = false;
  // A repeating timer, because the menu may not be up yet at the first tick. Ticks that find no
  // popup do nothing.
  QTimer Poll;
  Poll.setInterval(20);
  QObject::connect(&Poll, &QTimer::timeout, [&] {
    auto *Menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    if (!Menu || Driven) return;
    // Set before ADrive is called, so that no later tick drives the menu a second time, including
    // one that comes while ADrive processes events for a picture.
    Driven = true;
    ADrive(*Menu);
    // Choosing an action has already hidden the menu. Otherwise closing it here is what ends its
    // event loop and lets sendEvent below return.
    if (Menu->isVisible()) Menu->close();
  });
  Poll.start();
  QContextMenuEvent Event(QContextMenuEvent::Mouse, At, View->viewport()->mapToGlobal(At));
  // Blocks while the menu is open, and the timer does its work during that time. If no menu opens
  // it returns at once, no tick has come, and the check below reports it.
  QApplication::sendEvent(View->viewport(), &Event);
  Poll.stop();
  Check(Driven, QStringLiteral("the task list's menu opens"));
}

void TTour::PauseAndContinue() {
  Print(QStringLiteral("10. Pause and continue: the whole list paused from its menu, then continued"));
  TDownListModel *Tasks = FForm->ShowDownListModel;
  const auto Count = [&](int AState) {
    int N = 0;
    for (int Row = 0; Row < Tasks->rowCount(); ++Row) N += Tasks->StateIndex(Row) == AState;
    return N;
  };
  // Three more documents at 2 downloads at once, as in the step before.
  ClickTab(0);
  QTreeView *Results = FForm->ShowSearchListView;
  // Rows 7 to 9 are the next ones not queued yet, so the result list must have ten.
  if (!Check(FForm->ShowSearchListModel->HitCount() >= 10, QStringLiteral("three more hits to queue"))) return;
  Results->clearSelection();
  // Selected through the selection model, without clicks, because the clicking itself was
  // exercised in steps 3 and 9.
  for (int Row = 7; Row < 10; ++Row)
    Results->selectionModel()->select(FForm->ShowSearchListModel->index(Row, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
  QTest::mouseClick(FForm->DownButton, Qt::LeftButton);
  // Row 1 is the middle one of the three, and the steps below use it for the tooltip and the menu.
  // It must have its page count before the pause, so that there is a place where it stopped.
  if (!Wait([&] { return Count(TDownListModel::StateRunning) == 2 && Tasks->Progress(1) != QStringLiteral("0/0"); },
            QStringLiteral("two of the three run")))
    return;

  const auto Choose = [&](QMenu &AMenu, const QString &AText) {
    // A disabled entry counts as not offered. The click goes to the entry's rectangle inside the
    // menu, so the choice takes the same way as a user's and also closes the menu.
    for (QAction *Action : AMenu.actions())
      if (Action->text() == AText && Action->isEnabled()) {
        QTest::mouseClick(&AMenu, Qt::LeftButton, {}, AMenu.actionGeometry(Action).center());
        return true;
      }
    return false;
  };
  UseTaskMenu(-1, [&](QMenu &AMenu) {
    Check(Choose(AMenu, QStringLiteral("全部暂停")), QStringLiteral("the menu below the rows offers 全部暂停"));
  });
  // Checked without a wait, so the states have to change while the menu command is handled. The
  // worker threads may take longer to end, which is why they are waited for separately below.
  Check(Count(TDownListModel::StatePaused) == 3 && Count(TDownListModel::StateRunning) == 0,
        QStringLiteral("the three tasks are paused"));
  Wait([] { return TWorkerThread::LiveCount() == 0; }, QStringLiteral("the paused tasks hold no connection"));
  if (ShowRowToolTip(1)) {
    Check(QToolTip::text().contains(QStringLiteral("已暂停")), QStringLiteral("a paused row's tooltip says so"));
    FWithToolTip = true;
    Shot(QStringLiteral("paused"), QStringLiteral("three tasks paused, each where it was; the tooltip says where"));
    FWithToolTip = false;
    QToolTip::hideText();
  }

  UseTaskMenu(1, [&](QMenu &AMenu) {
    // Clears the highlight first, so that the picture shows 继续 highlighted or nothing at all.
    AMenu.setActiveAction(nullptr);
    for (QAction *Action : AMenu.actions())
      if (Action->text() == QStringLiteral("继续")) AMenu.setActiveAction(Action);
    FWithMenu = true;
    Shot(QStringLiteral("continue"), QStringLiteral("a paused task's menu: 继续 puts it back through the queue"));
    FWithMenu = false;
    Check(Choose(AMenu, QStringLiteral("继续")), QStringLiteral("继续 is offered for a paused task"));
  });
  // The menu above continued row 1 alone; this one brings back the two tasks that are still
  // paused.
  UseTaskMenu(-1, [&](QMenu &AMenu) {
    Check(Choose(AMenu, QStringLiteral("全部继续")), QStringLiteral("the menu below the rows offers 全部继续"));
  });
  // Compares with the whole list, so it also holds the ten earlier tasks to staying complete.
  Wait([&] { return Count(TDownListModel::StateComplete) == Tasks->rowCount(); },
       QStringLiteral("the continued tasks complete"), 120000);
  for (int Row = 0; Row < 3; ++Row) CheckSavedFile(Tasks->Tasks().Record(Row));
  CloseDownCompleteMsg();
}

void TTour::Restart() {
  Print(QStringLiteral("11. The task list kept: the window closed and started again"));
  // Remembered before the window goes, to compare with what the new window loads.
  const int Rows = FForm->ShowDownListModel->rowCount();
  FForm->close();
  // The workers are stopped between closing the window and destroying it, so that none is left to
  // hand results to a window that no longer exists. Run ends in the same order.
  TWorkerThread::StopAll(2000);
  FForm.reset();
  Check(QFileInfo(FAppDir + QStringLiteral("/Tasks.json")).isFile(),
        QStringLiteral("Tasks.json is written beside Config.ini"));
  TMainFormOptions Options;
  Options.GeneralError = [this](const QString &AText) { Check(false, QStringLiteral("no error dialog: ") + AText); };
  FForm = std::make_unique<TMainForm>(FAppDir + QLatin1Char('/'), std::move(Options));
  FForm->show();
  Check(QTest::qWaitForWindowExposed(FForm.get()), QStringLiteral("the window is shown again"));
  ClickTab(1);
  TDownListModel *Tasks = FForm->ShowDownListModel;
  // Starts from the row count, so an empty or shortened list fails even though the loop below
  // finds nothing wrong in it.
  bool AllComplete = Tasks->rowCount() == Rows;
  for (int Row = 0; Row < Tasks->rowCount(); ++Row)
    AllComplete = AllComplete && Tasks->StateIndex(Row) == TDownListModel::StateComplete;
  Check(AllComplete, QStringLiteral("the %1 finished tasks are back in the list").arg(Rows));
  Shot(QStringLiteral("restored"), QStringLiteral("the task list as it was, after a restart"));
}

void TTour::ManageList() {
  Print(QStringLiteral("12. Managing the list: three tasks selected with Ctrl, their menu, the filter and 清除已完成"));
  TDownListModel *Tasks = FForm->ShowDownListModel;
  TDownloadsTab *Tab = FForm->DownPanelTabSheet;
  QTreeView *View = FForm->ShowDownListView;
  // A document the service does not have, so that the filter has a failed task to show.
  TWenkuFile Missing;
  Missing.wfFileId = QStringLiteral("000000000000000000000000");
  Missing.wfFileTitle = QStringLiteral("不存在的文档");
  FForm->AddTaskDownWenkuData(Missing);
  // Row 0 held a finished task until the new one was put on top of it, so the failed state there
  // can only be that of the new task.
  if (!Wait([&] { return Tasks->StateIndex(0) == TDownListModel::StateFailed; },
            QStringLiteral("the missing document fails")))
    return;
  // Everything but the failed task is complete, which gives the number the filter button has to
  // show.
  const int Complete = Tasks->rowCount() - 1;

  // Three finished tasks: a click, then Ctrl and a click on two more.
  const auto TitleAt = [&](int ARow) { return View->visualRect(Tab->ViewIndexOfTask(ARow, 1)).center(); };
  // Rows 1, 3 and 4 leave a gap at row 2, which tells single additions apart from a selected
  // range.
  QTest::mouseClick(View->viewport(), Qt::LeftButton, Qt::NoModifier, TitleAt(1));
  QTest::mouseClick(View->viewport(), Qt::LeftButton, Qt::ControlModifier, TitleAt(3));
  QTest::mouseClick(View->viewport(), Qt::LeftButton, Qt::ControlModifier, TitleAt(4));
  // The rows are expected from the highest to the lowest, in the order the method returns them.
  Check(Tab->SelectedRowsBottomUp() == QList<int>({4, 3, 1}), QStringLiteral("three tasks selected"));
  // Opened on row 3, which belongs to the selection, so that the check after it can show that the
  // menu did not reduce the selection to one row. An entry is highlighted for the picture but not
  // chosen; UseTaskMenu closes the menu.
  UseTaskMenu(3, [&](QMenu &AMenu) {
    for (QAction *Action : AMenu.actions())
      if (Action->text() == QStringLiteral("从列表中移除")) AMenu.setActiveAction(Action);
    FWithMenu = true;
    Shot(QStringLiteral("multi-select"),
         QStringLiteral("three tasks selected, and their menu: each command acts on each"));
    FWithMenu = false;
  });
  Check(Tab->SelectedRowsBottomUp() == QList<int>({4, 3, 1}), QStringLiteral("the menu kept the selection"));

  // The filter: the complete tasks alone; each group shows its count.
  QTest::mouseClick(Tab->TaskFilterButtons[TDownListFilter::CompleteTasks], Qt::LeftButton);
  // The view's model holds the filtered rows, while Tasks still holds the full list. The brackets
  // belong to the text searched for, so "(1)" cannot be mistaken for the start of "(13)".
  Check(View->model()->rowCount() == Complete &&
            Tab->TaskFilterButtons[TDownListFilter::CompleteTasks]->text().contains(
                QStringLiteral("(%1)").arg(Complete)) &&
            Tab->TaskFilterButtons[TDownListFilter::FailedTasks]->text().contains(QStringLiteral("(1)")),
        QStringLiteral("the filter shows the %1 complete tasks and counts the failed one").arg(Complete));
  Shot(QStringLiteral("filter"), QStringLiteral("the filter: complete tasks alone, each group with its count"));
  // The filter has to be off before the next menu is opened, as that is done on row 0, the failed
  // task, which the filter for complete tasks hides.
  QTest::mouseClick(Tab->TaskFilterButtons[TDownListFilter::AllTasks], Qt::LeftButton);
  Check(View->model()->rowCount() == Complete + 1, QStringLiteral("all tasks shown again"));

  // 清除已完成: the finished tasks leave the list, and their files stay.
  QStringList Files;
  // The names are collected before the rows are cleared, because the records go with them. Row 0
  // is left out: it is the failed task.
  for (int Row = 1; Row < Tasks->rowCount(); ++Row) Files << Tasks->Tasks().Record(Row).wfFileName;
  UseTaskMenu(0, [&](QMenu &AMenu) {
    for (QAction *Action : AMenu.actions())
      if (Action->text() == QStringLiteral("清除已完成") && Action->isEnabled()) {
        QTest::mouseClick(&AMenu, Qt::LeftButton, {}, AMenu.actionGeometry(Action).center());
        return;
      }
    // Reached only when the loop found no enabled entry of that name, as a successful click
    // returns before it.
    Check(false, QStringLiteral("the menu offers 清除已完成"));
  });
  bool FilesStay = true;
  for (const QString &File : std::as_const(Files)) FilesStay = FilesStay && QFileInfo(File).isFile();
  Check(Tasks->rowCount() == 1 && Tasks->Tasks().Record(0).wfFileId == Missing.wfFileId,
        QStringLiteral("only the failed task is left in the list"));
  Check(FilesStay, QStringLiteral("the documents of the cleared tasks stay in the download folder"));
  // The rows went in one step: the view lays itself out again (its scroll bar goes) before the picture.
  View->doItemsLayout();
  QCoreApplication::processEvents();
  Shot(QStringLiteral("cleared"), QStringLiteral("清除已完成: the finished tasks left the list; their files stay"));
}

int TTour::Run() {
  if (!PrepareFolders()) return 2;
  // Keeps the run silent while PlayCount still counts, which the checks on the notices depend on.
  // The count starts from 0 before the window exists.
  SoundPlayer::SetSilentForTests(true);
  SoundPlayer::ResetPlayCount();
  TQuietDesktop Desktop;
  // The program keeps a pointer to this local object, so it has to be taken back before Run
  // returns, and after the window that might still use it is gone.
  DesktopShell::SetDesktopShellForTests(&Desktop);

  // Every step runs; a step whose starting point is missing says so and does nothing.
  StartUp();
  Search();
  // These two guards record the failure and skip a step that would otherwise click on rows that
  // are not there.
  if (Check(FForm->ShowSearchListModel->HitCount() >= 2, QStringLiteral("two hits to queue"))) QueueTwoHits();
  if (Check(FForm->ShowDownListModel->rowCount() == 2, QStringLiteral("two tasks to watch"))) WatchDownloads();
  NewTaskDialog();
  FailedTask();
  Settings();
  Queue();
  PauseAndContinue();
  Restart();
  ManageList();

  CloseDownCompleteMsg();
  FForm->close();
  TWorkerThread::StopAll(2000);
  FForm.reset();
  DesktopShell::SetDesktopShellForTests(nullptr);

  Print(QString());
  Print(QStringLiteral("Screenshots: ") + QDir::current().relativeFilePath(FShotDir));
  Print(QStringLiteral("Saved documents: ") + QDir::current().relativeFilePath(FAppDir + QStringLiteral("/Download")));
  Print(FFailed ? QStringLiteral("The tour FAILED: a step did not show what it should (see above).")
                : QStringLiteral("The tour passed: every step showed what it should."));
  return FFailed ? 1 : 0;
}

// The port of the build's hosts, or 0 when the build does not point all three at one
// address on 127.0.0.1.
quint16 DemoPort() {
  const QString Web = QStringLiteral(PAGELIFT_WEB_HOST);
  // All three hosts must be the same address, because the tour starts one service on one port to
  // play them all.
  if (Web != QStringLiteral(PAGELIFT_MOBILE_HOST) || Web != QStringLiteral(PAGELIFT_RULES_HOST) ||
      !Web.startsWith(QStringLiteral("127.0.0.1:")))
    return 0;
  bool Ok = false;
  const uint Port = Web.mid(10).toUInt(&Ok);
  return Ok && Port > 0 && Port < 65536 ? static_cast<quint16>(Port) : 0;
}

}  // namespace

int main(int argc, char *argv[]) {
  // The tour always draws offscreen, with or without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication App(argc, argv);
  InstallFontSubstitutions();
  InstallToolkitTranslations();  // as the program's application object does
  QApplication::setApplicationName(QStringLiteral("Quirewell"));

  QString OutDir = QStringLiteral("pagelift-tour");
  QString ShotDir;
  const QStringList Arguments = QApplication::arguments();
  // An option given last without its value falls through to the usage line as well, because the
  // value is asked for in the same condition.
  for (int I = 1; I < Arguments.size(); ++I) {
    if (Arguments[I] == QStringLiteral("--out") && I + 1 < Arguments.size()) {
      OutDir = Arguments[++I];
    } else if (Arguments[I] == QStringLiteral("--shots") && I + 1 < Arguments.size()) {
      ShotDir = Arguments[++I];
    } else {
      Print(QStringLiteral("Usage: pagelift-tour [--out DIR] [--shots DIR]"));
      return 2;
    }
  }
  // Made absolute once, so that the paths built from it do not depend on the working directory
  // later on.
  OutDir = QDir(OutDir).absolutePath();
  ShotDir = ShotDir.isEmpty() ? OutDir + QStringLiteral("/screenshots") : QDir(ShotDir).absolutePath();

  const quint16 Port = DemoPort();
  if (Port == 0) {
    Print(QStringLiteral("pagelift-tour: this build talks to " PAGELIFT_WEB_HOST "; the tour needs the demo build, "
                         "whose hosts are the sample service on 127.0.0.1 (cmake --preset demo)."));
    return 2;
  }
  const QString AuthorityDir = QStringLiteral(PAGELIFT_SAMPLE_TLS_DIR);
  // Optional because it is filled inside the try block but needed after it; past the block it
  // holds a value, since a failure returns.
  std::optional<TTestAuthority> Authority;
  try {
    Authority = TTestAuthority::LoadOrCreate(AuthorityDir);
  } catch (const std::exception &Error) {
    Print(QStringLiteral("pagelift-tour: no test authority in %1: %2")
              .arg(AuthorityDir, QString::fromUtf8(Error.what())));
    return 2;
  }
  // The canonical paths are compared, so links and different spellings of the same file are
  // accepted. It has to come after LoadOrCreate, which makes ca.pem when it is missing: the
  // canonical path of a file that does not exist is empty and would match nothing.
  const QString Trusted = QStringLiteral(PAGELIFT_EXTRA_CA_FILE);
  if (Trusted.isEmpty() || QFileInfo(Trusted).canonicalFilePath() !=
                               QFileInfo(AuthorityDir + QStringLiteral("/ca.pem")).canonicalFilePath()) {
    Print(QStringLiteral("pagelift-tour: this build trusts \"" PAGELIFT_EXTRA_CA_FILE "\" besides the system's "
                         "authorities, not the sample service's %1/ca.pem; the tour needs the demo build "
                         "(cmake --preset demo).")
              .arg(AuthorityDir));
    return 2;
  }
  // One above the plain port, for example 8766 beside 8765.
  const quint16 TlsPort = Port + 1;
  std::unique_ptr<TSampleService> Service;
  try {
    Service = std::make_unique<TSampleService>(Port, Authority->Issue(), TlsPort);
  } catch (const std::exception &Error) {
    Print(QStringLiteral("pagelift-tour: the sample service cannot start: %1. Stop what listens on port %2 or %3 "
                         "and try again.")
              .arg(QString::fromUtf8(Error.what()))
              .arg(Port)
              .arg(TlsPort));
    return 2;
  }
  // Set before the window exists, so the first download is already slowed down. Without the delay
  // the steps that look for part-way progress could miss it.
  Service->SetTextPageDelay(TextPageDelayMs);
  Print(QStringLiteral("The tour: Pagelift against the sample service on ") + Service->Url() +
        QStringLiteral(", its text pages on ") + Service->TlsUrl());

  // Declared after the service and therefore destroyed before it. Run itself has closed the window
  // and stopped the workers by the time the service is stopped below.
  TTour Tour(OutDir, ShotDir);
  int Result = Tour.Run();
  Service->Stop();
  // The documents' text pages are on the TLS port only by the rules file: a tour whose
  // downloads never shook hands there walked them some other way.
  Print(QStringLiteral("TLS handshakes on the text pages' port: %1").arg(Service->TlsHandshakeCount()));
  // A result that is already 1 or 2 is kept, so a tour that could not run is not reported as a
  // failed one.
  if (Result == 0 && Service->TlsHandshakeCount() == 0) {
    Print(QStringLiteral("FAILED: no text page was read over TLS."));
    Result = 1;
  }
  return Result;
}
