// The program's main window closed by the user while a hundred downloads and five searches
// are in flight, in a process of its own.
//
//   shutdown_probe <program folder>
//
// The probe sets the program up as its main does, with the program folder given (its rules
// file points every address at a fake service on 127.0.0.1 that runs inside the probe and
// answers slowly, and its settings file lifts the limit on running downloads), starts the searches with the search button and the downloads through
// AddTaskDownWenkuData, waits until every worker is where it should be (in a stalled fetch,
// in the pause between attempts, in a hand-over to the user-interface thread, or waiting to
// rename its saved text into place), closes the window and leaves main the way the program
// does. It prints on standard output:
//   inflight <key>=<value> ...   what was in flight just before the close
//   closing <ns>                 steady-clock time of the close, in nanoseconds
//   stopped <0|1> <ns>           whether every worker ended within the program's wait
//   window-gone <ns>, service-gone <ns>   when the window and then the fake service were gone
// The exit code is the program's own.

#include "platform/SoundPlayer.h"
#include "platform/WorkerThread.h"
#include "shell/Application.h"
#include "platform/Fonts.h"
#include "shell/MainForm_Unit.h"
#include "download/PartialDocument.h"
#include "download/DownListModel.h"
#include "tests/shell/shutdown_probe/ShutdownProbeDocs.h"
#include "tests/support/FakeService.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

using namespace ShutdownProbe;

namespace {

void Print(const QString &ALine) {
  std::fputs(ALine.toUtf8().constData(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

constexpr int LongStallMs = 120000;  // longer than the whole run; ends when the service stops

// The fake document service, search pages and rules server, with a count of the requests it
// received per name ("a3", "d4e2p2", "k5p10", "rules", ...).
class TProbeService {
public:
  TProbeService() {
    FService.SetRecording(false);
    FService.SetHandler([this](const TFakeRequest &ARequest) { return Serve(ARequest); });
  }
  ~TProbeService() {
    FEnding = true;
    FService.Stop();
  }

  QString Url(const QString &APath) const { return FService.Url(APath); }

  // From now on the saving group serves edition 2, whose last page waits for the block.
  void SetEdition(int AEdition) { FEdition = AEdition; }
  // Set just before the user-interface thread is kept busy.
  void SetBlocked() { FBlocked = true; }

  // Requests of one kind ("rules", "k3", "k5p10", "d4e2p2").
  int Count(const QString &AName) const {
    std::lock_guard Lock(FMutex);
    const auto Found = FEvents.find(AName);
    return Found == FEvents.end() ? 0 : Found->second;
  }
  // Documents of AGroup that got at least one request, and all the requests of the group.
  int Distinct(char AGroup) const {
    std::lock_guard Lock(FMutex);
    int Result = 0;
    for (const auto &[Id, Requests] : FDocuments) Result += Id.at(0) == QLatin1Char(AGroup) && Requests > 0;
    return Result;
  }
  int Total(char AGroup) const {
    std::lock_guard Lock(FMutex);
    int Result = 0;
    for (const auto &[Id, Requests] : FDocuments)
      if (Id.at(0) == QLatin1Char(AGroup)) Result += Requests;
    return Result;
  }

private:
  int Note(const QString &AName) {
    std::lock_guard Lock(FMutex);
    return ++FEvents[AName];
  }
  void NoteDocument(const QString &AId) {
    std::lock_guard Lock(FMutex);
    ++FDocuments[AId];
  }

  // Waits until the user-interface thread is blocked (or the service ends).
  void WaitForBlock() const {
    while (!FBlocked && !FEnding) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  static QByteArray Page(const QString &AId, int APage, int ATotal, const QByteArray &ALine, bool ANext) {
    QByteArray Body = "<html><body><n>" + QByteArray::number(APage) + "/" + QByteArray::number(ATotal) + "</n><text>" +
                      ALine + "<br></text>";
    if (ANext) Body += "<next>/view/" + AId.toLatin1() + "?pn=" + QByteArray::number(APage + 1) + "</next>";
    return Body + "</body></html>";
  }

  static QByteArray HitsPage(int APage) {
    QByteArray Body = "<html><list>";
    for (int I = 0; I < 10; ++I)
      Body += "<hit id=\"s" + QByteArray::number(APage * 10 + I) + "\">hit ../" + QByteArray::number(I) + "</hit>";
    return Body + "</list></html>";
  }

  TFakeResponse Serve(const TFakeRequest &ARequest) {
    const QUrl Url(QString::fromLatin1(ARequest.Target));
    const QUrlQuery Query(Url.query());
    const QString Path = Url.path();
    if (Path == QLatin1String("/WenkuPerlConfig.txt")) {
      Note(QStringLiteral("rules"));
      TFakeResponse Response = TFakeResponse::Ok("[Perl]\r\n");
      Response.StallBeforeMs = LongStallMs;
      return Response;
    }
    if (Path == QLatin1String("/search")) {
      const QString Word = Query.queryItemValue(QStringLiteral("word"));
      const int PageIndex = Query.queryItemValue(QStringLiteral("pn")).toInt();
      Note(Word);
      if (Word == QLatin1String("k4")) return TFakeResponse::WithStatus(503);
      if (Word == QLatin1String("k5")) {
        Note(QStringLiteral("k5p%1").arg(PageIndex));
        if (PageIndex > 0) WaitForBlock();
        return TFakeResponse::Ok(HitsPage(PageIndex / 10));
      }
      TFakeResponse Response = TFakeResponse::Ok(HitsPage(0));
      Response.Pieces = 4;
      Response.StallBetweenMs = LongStallMs;
      return Response;
    }
    if (!Path.startsWith(QLatin1String("/view/")) || Path.size() < 8) return TFakeResponse::WithStatus(404);
    const QString Id = Path.mid(6);
    const char Group = Id.at(0).toLatin1();
    const int Index = Id.mid(1).toInt();
    const int PageNumber = Query.queryItemValue(QStringLiteral("pn")).toInt();
    const QByteArray Line = "doc " + Id.toLatin1() + " page " + QByteArray::number(PageNumber);
    switch (Group) {
      case 'a': {
        NoteDocument(Id);
        TFakeResponse Response = TFakeResponse::Ok(Page(Id, PageNumber, 999999, Line, true));
        if (Index % 2 == 0) {
          Response.StallBeforeMs = LongStallMs;  // nothing at all arrives
        } else {
          Response.Pieces = 4;  // the head and a quarter of the body arrive
          Response.StallBetweenMs = LongStallMs;
        }
        return Response;
      }
      case 'b': {
        // Four refused attempts before each page, so the worker spends its time pausing.
        const int Attempt = Note(Id + QStringLiteral("p%1").arg(PageNumber));
        NoteDocument(Id);
        if (Attempt % 5 != 0) return TFakeResponse::WithStatus(503);
        return TFakeResponse::Ok(Page(Id, PageNumber, 999999, Line, true));
      }
      case 'c': {
        NoteDocument(Id);
        // A short wait before the answer. An answer that leaves after the block began is
        // certain to meet a busy user-interface thread at the worker's progress report.
        for (int Waited = 0; Waited < 100 && !FEnding; Waited += 5)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (FBlocked) Note(QStringLiteral("c-after-block"));
        return TFakeResponse::Ok(Page(Id, PageNumber, 999999, Line, true));
      }
      case 'd': {
        // Edition 1: two pages. Edition 2: two pages and a link to a third that never comes
        // (five failed attempts, so the walk ends without a report and saves the two pages);
        // its first attempt waits for the block.
        const int Edition = FEdition.load();
        Note(QStringLiteral("d%1e%2p%3").arg(Index).arg(Edition).arg(PageNumber));
        if (PageNumber < 1 || PageNumber > Edition + 1) return TFakeResponse::WithStatus(404);
        const int Total = Edition == 1 ? 2 : 3;
        if (PageNumber == 3) {
          WaitForBlock();
          TFakeResponse Response;
          Response.Drop = true;
          return Response;
        }
        return TFakeResponse::Ok(
            Page(Id, PageNumber, Total, SavingLine(Index, Edition, PageNumber), PageNumber < Total));
      }
      default:
        return TFakeResponse::WithStatus(404);
    }
  }

  TFakeService FService;
  mutable std::mutex FMutex;
  std::map<QString, int> FEvents;     // requests by kind
  std::map<QString, int> FDocuments;  // text page requests by document (groups a, b, c)
  std::atomic<int> FEdition{1};
  std::atomic<bool> FBlocked{false};
  std::atomic<bool> FEnding{false};
};

// The rules file of the program folder: every address on the probe's service.
void WriteRulesFile(const QString &AFileName, const TProbeService &AService) {
  const QString Base = AService.Url(QString());
  const QString Text =
      QStringLiteral("[Perl]\r\n") +
      QStringLiteral("SearchUrl=%1/search?word=[#KeyWord#]&lm=[#BookType#]&pn=[#PageIndex#]\r\n").arg(Base) +
      QStringLiteral("ViewUrlPerl=%1/view/(?<ViewUrlFileId>[\\S\\s]*)\\.html\r\n").arg(Base) +
      QStringLiteral("ListRangePerl=<list>([\\S\\s]*)</list>\r\n") +
      QStringLiteral("FileListPerl=<hit id=\"(?<FileId>[\\S\\s]*)\">(?<FileTitle>[\\S\\s]*)</hit>\r\n") +
      QStringLiteral("FileTextUrl=%1/view/[#FileID#]?pn=1\r\n").arg(Base) +
      QStringLiteral("PageTextPerl=<text>(?<PageText>[\\S\\s]*)</text>\r\n") +
      QStringLiteral("NextPageUrl=<next>(?<NextPageUrl>[\\S\\s]*)</next>\r\n") +
      QStringLiteral("PageCountPerl=<n>(?<PageNum>\\d*)/(?<PageCount>\\d*)</n>\r\n") +
      QStringLiteral("EliminatePerl1=\r\n");
  QFile File(AFileName);
  if (!File.open(QIODevice::WriteOnly) || File.write(Text.toLatin1()) != Text.toLatin1().size()) {
    Print(QStringLiteral("error cannot write %1").arg(AFileName));
    std::exit(3);
  }
}

// Drives the window: searches, downloads, the wait until all is in flight, the close.
class TProbeScript : public QObject {
public:
  TProbeScript(TMainForm &AForm, TProbeService &AService) : FForm(AForm), FService(AService) {
    FTitles = HostileTitles();
    QTimer::singleShot(0, this, [this] { Start(); });
  }

private:
  TWenkuFile Record(char AGroup, int AIndex) {
    TWenkuFile File;
    File.wfFileId = DocumentId(AGroup, AIndex);
    File.wfFileTitle = FTitles.at(FNextTitle++ % FTitles.size());
    return File;
  }

  // Polls APredicate every 20 ms; runs AThen once it holds, or gives up after ATimeoutMs.
  void WaitFor(std::function<bool()> APredicate, std::function<void()> AThen, const QString &AWhat,
               int ATimeoutMs = 120000) {
    const qint64 Deadline = SteadyNs() + qint64(ATimeoutMs) * 1000000;
    auto *Timer = new QTimer(this);
    QObject::connect(Timer, &QTimer::timeout, this, [=] {
      const bool Held = APredicate();
      if (!Held && SteadyNs() < Deadline) return;
      Timer->deleteLater();
      if (!Held) Print(QStringLiteral("timeout %1").arg(AWhat));
      AThen();
    });
    Timer->start(20);
  }

  void Start() {
    for (int K = 1; K <= SearchCount; ++K) {
      FForm.SearchEdit->setText(QStringLiteral("k%1").arg(K));
      FForm.SearchButton->click();
    }
    for (int I = 0; I < SavingCount; ++I) {
      FSaving.push_back(Record('d', I));
      FForm.AddTaskDownWenkuData(FSaving.back());
    }
    WaitFor([this] { return AllSavedOnce(); }, [this] { StartTheRest(); }, QStringLiteral("first-save"));
  }

  bool AllSavedOnce() const {
    for (const TWenkuFile &File : FSaving) {
      const int Row = FForm.ShowDownListModel->Tasks().FindTaskRow(File.wfFileId);
      if (Row < 0 || FForm.ShowDownListModel->StateIndex(Row) != TDownListModel::StateComplete) return false;
    }
    return true;
  }

  void StartTheRest() {
    FService.SetEdition(2);
    for (const TWenkuFile &File : FSaving) FForm.AddTaskDownWenkuData(File);  // restarts them
    for (int I = 0; I < StallingCount; ++I) FForm.AddTaskDownWenkuData(Record('a', I));
    for (int I = 0; I < PausingCount; ++I) FForm.AddTaskDownWenkuData(Record('b', I));
    for (int I = 0; I < WalkingCount; ++I) FForm.AddTaskDownWenkuData(Record('c', I));
    WaitFor([this] { return InFlight(); }, [this] { BlockAndClose(); }, QStringLiteral("in-flight"));
  }

  int SavingWaits() const {
    int Result = 0;
    for (int I = 0; I < SavingCount; ++I) Result += FService.Count(QStringLiteral("d%1e2p3").arg(I)) > 0;
    return Result;
  }
  int SearchesStarted() const {
    int Result = 0;
    for (int K = 1; K <= 4; ++K) Result += FService.Count(QStringLiteral("k%1").arg(K)) > 0;
    return Result + (FService.Count(QStringLiteral("k5p10")) > 0);
  }
  int RunningTasks() const {
    int Result = 0;
    for (int Row = 0; Row < FForm.ShowDownListModel->rowCount(); ++Row)
      Result += FForm.ShowDownListModel->StateIndex(Row) == TDownListModel::StateRunning;
    return Result;
  }

  bool InFlight() const {
    return FService.Distinct('a') == StallingCount && FService.Distinct('b') == PausingCount &&
           FService.Distinct('c') == WalkingCount && SavingWaits() == SavingCount && SearchesStarted() == SearchCount &&
           FService.Count(QStringLiteral("rules")) > 0;
  }

  // Files in the download folder that are neither saved documents nor the walks' kept places:
  // temporary files of saves under way.
  int TemporaryFiles() const {
    const QDir Folder(FForm.DownloadPath());
    int Result = 0;
    for (const QString &Name : Folder.entryList(QDir::Files | QDir::Hidden | QDir::System))
      Result += !Name.endsWith(QLatin1String(".txt")) && !PartialDocument::IsKeptFileName(Name);
    return Result;
  }

  // Keeps the user-interface thread busy, as a long handler would, until the saving workers
  // wait in their completion hand-over and the walking ones in their progress reports; then
  // the user closes the window.
  void BlockAndClose() {
    const int Running = RunningTasks();
    const int Live = TWorkerThread::LiveCount();
    FService.SetBlocked();
    const qint64 Deadline = SteadyNs() + qint64(30000) * 1000000;
    const qint64 Least = SteadyNs() + qint64(300) * 1000000;
    while (SteadyNs() < Deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (SteadyNs() >= Least && TemporaryFiles() == SavingCount && FService.Count(QStringLiteral("c-after-block")) > 0)
        break;
    }
    Print(QStringLiteral("inflight live=%1 running=%2 stalling=%3 pausing=%4 walking=%5 saving=%6 "
                         "temporary=%7 walking-handovers=%8 searches=%9 rules=%10 pausing-requests=%11")
              .arg(Live)
              .arg(Running)
              .arg(FService.Distinct('a'))
              .arg(FService.Distinct('b'))
              .arg(FService.Distinct('c'))
              .arg(SavingWaits())
              .arg(TemporaryFiles())
              .arg(FService.Count(QStringLiteral("c-after-block")))
              .arg(SearchesStarted())
              .arg(FService.Count(QStringLiteral("rules")))
              .arg(FService.Total('b')));
    Print(QStringLiteral("closing %1").arg(SteadyNs()));
    FForm.close();
  }

  TMainForm &FForm;
  TProbeService &FService;
  QStringList FTitles;
  int FNextTitle = 0;
  QList<TWenkuFile> FSaving;
};

}  // namespace

int main(int argc, char *argv[]) {
  TApplication App(argc, argv);
  InstallFontSubstitutions();
  SetApplicationTitle();
  if (argc < 2) {
    Print(QStringLiteral("usage: shutdown_probe <program folder>"));
    return 2;
  }
  const QString ProgramFolder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath() + QLatin1Char('/');
  SoundPlayer::SetSilentForTests(true);  // no sound device in the test environment

  auto Service = std::make_unique<TProbeService>();
  WriteRulesFile(ProgramFolder + QStringLiteral("Rolay.ini"), *Service);
  // Every download runs at once: no limit on running downloads, so none waits in the queue.
  {
    QFile Config(ProgramFolder + QStringLiteral("Config.ini"));
    if (!Config.open(QIODevice::WriteOnly) || Config.write("[Config]\r\nMaxRunningTasks=0\r\n") < 0) {
      Print(QStringLiteral("cannot write Config.ini"));
      return 2;
    }
  }
  TMainFormOptions Options;
  Options.RulesUrl = Service->Url(QStringLiteral("/WenkuPerlConfig.txt"));

  // From here on as the program's main: the window, the event loop until it closes, then the
  // workers told to stop and given their short time while the window still exists.
  int Result = 0;
  {
    TMainForm MainForm(ProgramFolder, std::move(Options));
    QObject::connect(&MainForm, &TMainForm::MainFormClosed, &App, &QCoreApplication::quit, Qt::QueuedConnection);
    MainForm.show();
    TProbeScript Script(MainForm, *Service);
    Result = App.exec();
    const bool Stopped = TWorkerThread::StopAll(2000);
    Print(QStringLiteral("stopped %1 %2").arg(Stopped ? 1 : 0).arg(SteadyNs()));
  }
  Print(QStringLiteral("window-gone %1").arg(SteadyNs()));
  Service.reset();
  Print(QStringLiteral("service-gone %1").arg(SteadyNs()));
  return Result;
}
