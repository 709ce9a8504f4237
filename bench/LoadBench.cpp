// load_bench: downloads under load and the memory they take, against the sample service
// running as a process of its own (so that its memory is not counted here).
//
//   load_bench many --port N [--tasks 200] [--pages 50] [--window [--limit L]]
//       Starts the tasks all at once, as one handler of the user-interface thread starts them:
//       rows of a real task list model, one real download worker each. With --window the
//       tasks go through the real main window (shown offscreen, downloads tab, painted rows,
//       completion notice, its task list file) instead of a bare model, and so through its
//       download queue with the limit L of its settings file (0: none; default: the
//       program's, when the file names none). While they run, a 5 ms timer on the
//       user-interface thread measures the longest gap between its ticks. At the end every
//       saved file is compared byte for byte with the document the service serves.
//
//   load_bench restore [--tasks 10000] [--runs 11]
//       The start-up of the main window (made, shown, first events and paint) with a task list
//       file of that many tasks (nine in ten complete with their files, the rest failed)
//       and without one, by turns: the medians and the time the list adds. Needs no service.
//
//   load_bench big --port N [--pages 2000] [--scale 5]
//       One worker downloads one long document ("bench-<pages>x<scale>"). The peak memory
//       is read once after the set-up (base) and again after the download (peak).
//
// Prints key=value lines (sizes in bytes, times in milliseconds); exit status 0 when every
// download completed with the right file, 1 otherwise, 2 for bad arguments or set-up.

#include "download/DownCompleteMsgForm_Unit.h"
#include "download/DownListModel.h"
#include "download/DownTasks.h"
#include "download/DownWenkuThread_Unit.h"
#include "download/TaskListFile.h"
#include "platform/Fonts.h"
#include "platform/WorkerThread.h"
#include "rules/WenkuPerlConfigFile.h"
#include "search/SearchWenkuThread_Unit1.h"
#include "shell/Application.h"
#include "shell/MainForm_Unit.h"
#include "tools/sample-service/SampleSite.h"
#include "web/HttpClient.h"
#include "web/PerlRegEx.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <ctime>
#include <sys/resource.h>

namespace {

constexpr int RunTimeoutMs = 600000;

void Print(const char *AKey, long long AValue) { std::printf("%s=%lld\n", AKey, AValue); }
void Print(const char *AKey, double AValue) { std::printf("%s=%.3f\n", AKey, AValue); }

// A field of /proc/self/status in bytes ("VmHWM", "VmRSS"); -1 when it cannot be read.
long long ProcStatusBytes(const char *AField) {
  QFile Status(QStringLiteral("/proc/self/status"));
  if (!Status.open(QIODevice::ReadOnly)) return -1;
  const QByteArray Prefix = QByteArray(AField) + ':';
  for (const QByteArray &Line : Status.readAll().split('\n'))
    if (Line.startsWith(Prefix)) {
      const QByteArray Number = Line.mid(Prefix.size()).trimmed().split(' ').value(0);
      return Number.toLongLong() * 1024;
    }
  return -1;
}

// The processor time of the calling thread.
long long ThreadCpuNs() {
  timespec Now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &Now);
  return static_cast<long long>(Now.tv_sec) * 1000000000LL + Now.tv_nsec;
}

// The processor time of the whole process so far, user and system, in milliseconds.
double ProcessCpuMs() {
  rusage Usage{};
  getrusage(RUSAGE_SELF, &Usage);
  return (Usage.ru_utime.tv_sec + Usage.ru_stime.tv_sec) * 1e3 +
         (Usage.ru_utime.tv_usec + Usage.ru_stime.tv_usec) / 1e3;
}

struct TOptions {
  std::string Mode;
  int Port = 0;
  int Tasks = 200;
  int Pages = 0;
  int Scale = 0;
  bool Window = false;
  int Limit = -1;  // -1: no settings file
  int Runs = 11;
};

bool ParseOptions(int argc, char *argv[], TOptions &AOptions) {
  if (argc < 2) return false;
  AOptions.Mode = argv[1];
  if (AOptions.Mode != "many" && AOptions.Mode != "big" && AOptions.Mode != "restore") return false;
  if (AOptions.Mode == "restore") AOptions.Tasks = 10000;
  AOptions.Pages = AOptions.Mode == "many" ? 50 : 2000;
  AOptions.Scale = AOptions.Mode == "many" ? 1 : 5;
  for (int I = 2; I < argc; ++I) {
    const std::string Arg = argv[I];
    const auto Number = [&](int &AValue, int AMin, int AMax) {
      if (I + 1 >= argc) return false;
      char *End = nullptr;
      const long Value = std::strtol(argv[++I], &End, 10);
      if (*argv[I] == '\0' || *End != '\0' || Value < AMin || Value > AMax) return false;
      AValue = static_cast<int>(Value);
      return true;
    };
    if (Arg == "--runs") {
      if (!Number(AOptions.Runs, 1, 101)) return false;
    } else if (Arg == "--port") {
      if (!Number(AOptions.Port, 1, 65535)) return false;
    } else if (Arg == "--tasks") {
      if (!Number(AOptions.Tasks, 1, AOptions.Mode == "restore" ? 100000 : 5000)) return false;
    } else if (Arg == "--pages") {
      if (!Number(AOptions.Pages, 1, MaxBenchPages)) return false;
    } else if (Arg == "--scale") {
      if (!Number(AOptions.Scale, 1, MaxBenchScale)) return false;
    } else if (Arg == "--window") {
      AOptions.Window = true;
    } else if (Arg == "--limit") {
      if (!Number(AOptions.Limit, 0, 10)) return false;
    } else {
      return false;
    }
  }
  return AOptions.Port != 0 || AOptions.Mode == "restore";
}

QString HostPort(int APort) { return QStringLiteral("127.0.0.1:%1").arg(APort); }

QString DocumentId(int APages, int AScale, int ACopy) {
  return QStringLiteral("bench-%1x%2-%3").arg(APages).arg(AScale).arg(ACopy);
}

// The saved file that a download of the document must give: every page as the service
// makes it, read with the rule set's text pattern and cleaned, the boiler-plate removed,
// the lines ended with CR LF in code page 936. Made here without HTTP or threads.
QByteArray ExpectedDocument(int APort, const TWenkuPerlConfig &ARules, int APages, int AScale, int ACopy) {
  const TSampleSite Site(HostPort(APort));
  TSampleDocument Facts = BenchDocumentFacts(APages);
  Facts.Id = DocumentId(APages, AScale, ACopy);
  TPerlRegEx RegEx;
  QString Text;
  for (int Page = 1; Page <= APages; ++Page) {
    const QString Markup =
        QString::fromUtf8(Site.TextPage(Facts, Page, APages, TextOfBenchPage(APages, Page, AScale, ACopy), "u"));
    RegEx.SetRegEx(ARules.wcPageTextPerl);
    RegEx.SetSubject(Markup);
    if (!RegEx.Match()) return QByteArray("(no text on page ") + QByteArray::number(Page) + ')';
    Text += CleanPageText(DownWenku::TrimControl(RegEx.Group(RegEx.NamedGroup(QStringLiteral("PageText")))));
  }
  return DownWenku::EncodeDocumentText(DownWenku::EliminateText(Text, ARules.wcEliminatePerlArr, RegEx));
}

// The program's folder with the rules file the sample service serves, as the rules updater
// would have stored it; the downloads go to its Download/ folder.
bool PrepareAppFolder(const QString &AAppDir, int APort, TWenkuPerlConfig &ARules) {
  if (!QDir().mkpath(AAppDir + QStringLiteral("/Download"))) return false;
  QByteArray Body;
  try {
    THttpClient Client(5000);
    if (Client.Get(QStringLiteral("http://%1/WenkuPerlConfig.txt").arg(HostPort(APort)), Body) != 200) return false;
  } catch (const EHttpError &Error) {
    std::fprintf(stderr, "load_bench: no rules from the sample service: %s\n", Error.what());
    return false;
  }
  // The load is that of the fetching and the saving: the service's pace would only spread the
  // thousands of requests to one host over minutes of waiting. So the stored rules keep none.
  QList<QByteArray> Lines = Body.split('\n');
  Lines.removeIf([](const QByteArray &ALine) { return ALine.trimmed().toLower().startsWith("requestinterval="); });
  Body = Lines.join('\n');
  QFile Rules(AAppDir + QStringLiteral("/Rolay.ini"));
  if (!Rules.open(QIODevice::WriteOnly) || Rules.write(Body) != Body.size()) return false;
  Rules.close();
  LoadWenkuPerlConfigFile(Rules.fileName(), ARules);
  return ARules.wcFileTextUrl.contains(HostPort(APort));
}

// Runs the event loop until ADone holds (checked every 20 ms) or the time is up.
bool RunUntil(const std::function<bool()> &ADone, int ATimeoutMs) {
  QEventLoop Loop;
  QDeadlineTimer Deadline(ATimeoutMs);
  bool Result = false;
  QTimer Check;
  QObject::connect(&Check, &QTimer::timeout, [&] {
    if (ADone()) {
      Result = true;
      Loop.quit();
    } else if (Deadline.hasExpired()) {
      Loop.quit();
    }
  });
  Check.start(20);
  Loop.exec();
  return Result;
}

// The longest gap between the ticks of a 5 ms timer of the user-interface thread.
class TStallMeter {
public:
  TStallMeter() {
    FTicker.setTimerType(Qt::PreciseTimer);
    FTicker.setInterval(5);
    QObject::connect(&FTicker, &QTimer::timeout, [this] { Tick(); });
  }
  void Start() {
    FClock.start();
    FLast = -1;
    FTicker.start();
  }
  void Stop() {
    Tick();
    FTicker.stop();
  }
  // Gaps that begin from now on count apart as well (those after the start burst).
  void MarkPhase() { FPhaseStart = FClock.nsecsElapsed(); }
  double MaxGapMs() const { return static_cast<double>(FMaxGapNs) / 1e6; }
  double MaxGapAfterMarkMs() const { return static_cast<double>(FMaxAfterMarkNs) / 1e6; }
  long long GapsOver50Ms() const { return FStalls; }

private:
  void Tick() {
    const qint64 Now = FClock.nsecsElapsed();
    if (FLast >= 0) {
      const qint64 Gap = Now - FLast;
      FMaxGapNs = std::max(FMaxGapNs, Gap);
      if (FPhaseStart >= 0 && FLast >= FPhaseStart) FMaxAfterMarkNs = std::max(FMaxAfterMarkNs, Gap);
      if (Gap > 50'000'000) ++FStalls;
    }
    FLast = Now;
  }
  QTimer FTicker;
  QElapsedTimer FClock;
  qint64 FLast = -1;
  qint64 FMaxGapNs = 0;
  qint64 FPhaseStart = -1;
  qint64 FMaxAfterMarkNs = 0;
  long long FStalls = 0;
};

int RunMany(const TOptions &AOptions, const QString &AAppDir, const TWenkuPerlConfig &ARules) {
  // The task list: the main window's own, or a bare model as the window holds it.
  std::unique_ptr<TMainForm> Form;
  std::unique_ptr<TDownListModel> BareModel;
  TDownListModel *Model = nullptr;
  if (AOptions.Window) {
    if (AOptions.Limit >= 0) {
      QFile Config(AAppDir + QStringLiteral("/Config.ini"));
      if (!Config.open(QIODevice::WriteOnly) ||
          Config.write("[Config]\r\nMaxRunningTasks=" + QByteArray::number(AOptions.Limit) + "\r\n") < 0)
        return 2;
    }
    Form = std::make_unique<TMainForm>(AAppDir);
    Form->show();
    Model = Form->ShowDownListModel;
    // The rules updater of the start-up has ended (its host is the build's) and the rule set
    // is the stored file's.
    RunUntil([] { return TWorkerThread::LiveCount() == 0; }, 60000);
  } else {
    BareModel = std::make_unique<TDownListModel>();
    Model = BareModel.get();
  }
  const QString DownloadPath = AAppDir + QStringLiteral("/Download/");

  TStallMeter Meter;
  QElapsedTimer Clock;
  qint64 BurstNs = 0;
  long long BurstCpuNs = 0;
  QTimer::singleShot(100, [&] {
    // One handler adds every task, as queueing the selected hits of a search does.
    const long long CpuBefore = ThreadCpuNs();
    Clock.start();
    for (int Task = 0; Task < AOptions.Tasks; ++Task) {
      TWenkuFile Record;
      Record.wfFileId = DocumentId(AOptions.Pages, AOptions.Scale, Task + 1);
      Record.wfFileTitle = QStringLiteral("负载文档 %1").arg(Task + 1, 3, 10, QChar(u'0'));
      Record.wfFileType = 0;
      if (Form) {
        Form->AddTaskDownWenkuData(Record);
      } else {
        const TAddDownTaskResult Added = AddDownTask(Model->Tasks(), Record, DownloadPath);
        if (Added.StartWorker) {
          const TWenkuFile &Made = Model->Tasks().Record(Added.Row);
          new TDownWenkuThread(Made.wfFileId, Made.wfFileName, ARules, &Model->Tasks(), Added.Token);
        }
      }
    }
    BurstNs = Clock.nsecsElapsed();
    BurstCpuNs = ThreadCpuNs() - CpuBefore;
    Meter.MarkPhase();
  });
  Meter.Start();
  const auto AllEnded = [&] {
    if (!Clock.isValid() || Model->rowCount() < AOptions.Tasks) return false;
    for (int Row = 0; Row < Model->rowCount(); ++Row)
      if (Model->StateIndex(Row) == TDownListModel::StateRunning ||
          Model->StateIndex(Row) == TDownListModel::StateWaiting)
        return false;
    return TWorkerThread::LiveCount() == 0;
  };
  const bool Ended = RunUntil(AllEnded, RunTimeoutMs);
  const qint64 RunNs = Clock.isValid() ? Clock.nsecsElapsed() : 0;
  Meter.Stop();
  const long long Peak = ProcStatusBytes("VmHWM");
  const double RunCpuMs = ProcessCpuMs();

  // Every task complete, with the document's bytes in its file.
  int Complete = 0, RightFiles = 0;
  long long SavedBytes = 0;
  for (int Row = 0; Row < Model->rowCount(); ++Row) {
    const TWenkuFile &Record = Model->Tasks().Record(Row);
    if (Model->StateIndex(Row) != TDownListModel::StateComplete) continue;
    ++Complete;
    QFile File(Record.wfFileName);
    if (!File.open(QIODevice::ReadOnly)) continue;
    const QByteArray Saved = File.readAll();
    SavedBytes += Saved.size();
    const int Copy = Record.wfFileId.section(QLatin1Char('-'), -1).toInt();
    if (Saved == ExpectedDocument(AOptions.Port, ARules, AOptions.Pages, AOptions.Scale, Copy))
      ++RightFiles;
    else
      std::fprintf(stderr, "load_bench: %s: %lld bytes, not the document's\n", qPrintable(Record.wfFileName),
                   static_cast<long long>(Saved.size()));
  }
  const int Files = static_cast<int>(QDir(DownloadPath).entryList(QDir::Files).size());

  Print("tasks", static_cast<long long>(AOptions.Tasks));
  Print("pages_per_task", static_cast<long long>(AOptions.Pages));
  if (Form) Print("limit", static_cast<long long>(Form->MaxRunningTasks()));
  Print("ended", static_cast<long long>(Ended));
  Print("complete", static_cast<long long>(Complete));
  Print("files", static_cast<long long>(Files));
  Print("right_files", static_cast<long long>(RightFiles));
  Print("saved_bytes", SavedBytes);
  Print("start_burst_ms", static_cast<double>(BurstNs) / 1e6);
  Print("start_burst_cpu_ms", static_cast<double>(BurstCpuNs) / 1e6);
  Print("run_ms", static_cast<double>(RunNs) / 1e6);
  Print("max_ui_gap_ms", Meter.MaxGapMs());
  Print("max_ui_gap_after_start_ms", Meter.MaxGapAfterMarkMs());
  Print("ui_gaps_over_50ms", Meter.GapsOver50Ms());
  Print("peak_bytes", Peak);
  Print("process_cpu_ms", RunCpuMs);
  std::fflush(stdout);

  if (Form) {
    CloseDownCompleteMsg();
    Form.reset();
  }
  TWorkerThread::StopAll(2000);
  return Ended && Complete == AOptions.Tasks && Files == AOptions.Tasks && RightFiles == AOptions.Tasks ? 0 : 1;
}

double Median(QList<double> AValues) {
  std::sort(AValues.begin(), AValues.end());
  const qsizetype N = AValues.size();
  return N % 2 ? AValues[N / 2] : (AValues[N / 2 - 1] + AValues[N / 2]) / 2;
}

int RunRestore(const TOptions &AOptions, const QString &AAppDir) {
  const QString DownloadPath = AAppDir + QStringLiteral("/Download/");
  if (!QDir().mkpath(DownloadPath)) return 2;
  QList<TDownListModel::TEntry> Tasks;
  for (int Task = 0; Task < AOptions.Tasks; ++Task) {
    TDownListModel::TEntry Entry;
    Entry.Key = QStringLiteral("restore-%1").arg(Task);
    Entry.Record.wfFileId = Entry.Key;
    Entry.Record.wfFileTitle = QStringLiteral("恢复的文档 %1").arg(Task, 5, 10, QChar(u'0'));
    Entry.Record.wfFileName = DownloadPath + Entry.Record.wfFileTitle + QStringLiteral(".txt");
    Entry.Record.wfSynopsis = QStringLiteral("这是一段文档简介，").repeated(4);
    if (Task % 10 == 9) {
      Entry.State = TTaskState::Failed;
      Entry.Position = Entry.Total = -1;
    } else {
      Entry.State = TTaskState::Complete;
      Entry.Position = Entry.Total = 12;
      QFile File(Entry.Record.wfFileName);
      if (!File.open(QIODevice::WriteOnly) || File.write("text\r\n") != 6) return 2;
    }
    Tasks.append(Entry);
  }
  const QString Kept = AAppDir + QStringLiteral("/Tasks.json");
  const QString Away = AAppDir + QStringLiteral("/Tasks.away");
  if (!TaskListFile::Save(Kept, Tasks)) return 2;
  const long long FileBytes = QFileInfo(Kept).size();

  // One start-up: the window made, shown, its first events handled and painted.
  int Restored = -1;
  const auto StartUp = [&] {
    QElapsedTimer Clock;
    Clock.start();
    auto Form = std::make_unique<TMainForm>(AAppDir);
    Form->show();
    QCoreApplication::processEvents();
    Form->repaint();
    const double Ms = static_cast<double>(Clock.nsecsElapsed()) / 1e6;
    Restored = Form->ShowDownListModel->rowCount();
    Form.reset();
    TWorkerThread::StopAll(2000);
    return Ms;
  };
  StartUp();  // the fonts, pictures and styles loaded once, as for any later window
  QList<double> With, Without;
  bool AllRestored = true;
  for (int Run = 0; Run < AOptions.Runs; ++Run) {
    With.append(StartUp());
    AllRestored = AllRestored && Restored == AOptions.Tasks;
    if (!QFile::rename(Kept, Away)) return 2;
    Without.append(StartUp());
    AllRestored = AllRestored && Restored == 0;
    if (!QFile::rename(Away, Kept)) return 2;
  }
  Print("tasks", static_cast<long long>(AOptions.Tasks));
  Print("file_bytes", FileBytes);
  Print("all_restored", static_cast<long long>(AllRestored));
  Print("with_median_ms", Median(With));
  Print("without_median_ms", Median(Without));
  Print("added_ms", Median(With) - Median(Without));
  std::fflush(stdout);
  return AllRestored ? 0 : 1;
}

int RunBig(const TOptions &AOptions, const QString &AAppDir, const TWenkuPerlConfig &ARules) {
  TDownListModel Model;
  const QString DownloadPath = AAppDir + QStringLiteral("/Download/");
  // Everything up to here is the base: Qt, the fonts, the rules, the model.
  QCoreApplication::processEvents();
  const long long Base = ProcStatusBytes("VmHWM");

  TWenkuFile Record;
  Record.wfFileId = DocumentId(AOptions.Pages, AOptions.Scale, 0);
  Record.wfFileTitle = QStringLiteral("长文档");
  QElapsedTimer Clock;
  Clock.start();
  const TAddDownTaskResult Added = AddDownTask(Model.Tasks(), Record, DownloadPath);
  new TDownWenkuThread(Model.Tasks().Record(Added.Row).wfFileId, Model.Tasks().Record(Added.Row).wfFileName, ARules,
                       &Model.Tasks(), Added.Token);
  const bool Ended =
      RunUntil([&] { return Model.StateIndex(0) != TDownListModel::StateRunning && TWorkerThread::LiveCount() == 0; },
               RunTimeoutMs);
  const qint64 RunNs = Clock.nsecsElapsed();
  const long long Peak = ProcStatusBytes("VmHWM");

  QFile File(Model.Tasks().Record(0).wfFileName);
  const bool Opened = File.open(QIODevice::ReadOnly);
  const QByteArray Saved = Opened ? File.readAll() : QByteArray();
  const bool Right = Model.StateIndex(0) == TDownListModel::StateComplete &&
                     Saved == ExpectedDocument(AOptions.Port, ARules, AOptions.Pages, AOptions.Scale, 0);

  Print("pages", static_cast<long long>(AOptions.Pages));
  Print("scale", static_cast<long long>(AOptions.Scale));
  Print("ended", static_cast<long long>(Ended));
  Print("right_file", static_cast<long long>(Right));
  Print("text_bytes", static_cast<long long>(Saved.size()));
  Print("run_ms", static_cast<double>(RunNs) / 1e6);
  Print("base_bytes", Base);
  Print("peak_bytes", Peak);
  std::fflush(stdout);
  TWorkerThread::StopAll(2000);
  return Ended && Right ? 0 : 1;
}

}  // namespace

int main(int argc, char *argv[]) {
  TOptions Options;
  if (!ParseOptions(argc, argv, Options)) {
    std::fprintf(stderr,
                 "Usage: load_bench many --port N [--tasks 200] [--pages 50] [--window [--limit L]]\n"
                 "       load_bench restore [--tasks 10000] [--runs 11]\n"
                 "       load_bench big --port N [--pages 2000] [--scale 5]\n"
                 "N: the port of a running sample-service on 127.0.0.1.\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TApplication App(argc, argv);
  InstallFontSubstitutions();

  QTemporaryDir Temp;
  if (!Temp.isValid()) return 2;
  const QString AppDir = Temp.path() + QStringLiteral("/app");
  if (Options.Mode == "restore") return RunRestore(Options, AppDir);
  TWenkuPerlConfig Rules = DefaultWenkuPerlConfig();
  if (!PrepareAppFolder(AppDir, Options.Port, Rules)) {
    std::fprintf(stderr, "load_bench: cannot prepare the program's folder with the service's rules\n");
    return 2;
  }
  return Options.Mode == "many" ? RunMany(Options, AppDir, Rules) : RunBig(Options, AppDir, Rules);
}
