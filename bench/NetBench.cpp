// The network benchmarks: a long document walked and saved by the real download worker, and a
// many-page search by the real search worker, each against the sample service beside curl
// fetching the same pages one after another over one kept-alive connection from the same
// service process. curl is the limit: what the user waits for is the network, and our own
// cost should vanish beside it.
//
//   net_bench --service http://127.0.0.1:PORT [--ca CA.pem] [--pages 500] [--search-hits 200]
//             [--search-pages 20] [--runs 5] [--curl /usr/bin/curl] [--verbose]
//
// First a probe: an in-process sample service that logs every request sees one walk and one
// search by the workers; the request targets it logs are the addresses curl fetches, and its
// connection numbers show that each worker kept one connection. Then, against the service
// at --service: one warm-up round, and --runs rounds, each of them our walk, curl's walk, our
// search and curl's search. Our figures are the worker's wall time from its creation to the
// moment the user sees the result (the saved file, the last page of hits) and the CPU time
// of this whole process over that span (getrusage); curl's wall time is the sum of its own
// transfer times (its process's start and exit left out, and shown apart as its process's
// wall time), its CPU time its process's (wait4). The table gives the medians.
//
// A sample service with TLS on puts its text pages on https; the plain walk reads the same
// pages from its plain port (the rules' first text-page address moved there). With --ca, the
// authority that issued the service's certificate, the walk is measured over https too, beside
// curl trusting that authority (--cacert), and the probe counts the TLS handshakes of our walk.
// The harness trusts the authority through the HTTP client's switch for tests, so that the
// default build, which trusts the system's store only, can be measured.

#include "download/DownListModel.h"
#include "download/DownWenkuThread_Unit.h"
#include "platform/WorkerThread.h"
#include "rules/GetWenkuPerlConfigThread_Unit.h"
#include "rules/WenkuPerlConfigFile.h"
#include "search/SearchListModel.h"
#include "search/SearchWenkuThread_Unit1.h"
#include "tests/support/TestCertificates.h"
#include "tools/sample-service/SampleSite.h"
#include "web/HttpClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using TClock = std::chrono::steady_clock;

constexpr double Mark = 1.15;
constexpr int WorkerTimeoutMs = 120000;

struct TOptions {
  QString Service;  // "http://127.0.0.1:PORT"
  QString Ca;       // the service's TLS authority (PEM); empty: no walk over https
  int Pages = 500;
  int SearchHits = 200;
  int SearchPages = 20;
  int Runs = 5;
  QString Curl = QStringLiteral("curl");
  bool Verbose = false;
};

struct TFigures {
  double WallMs = 0;
  double CpuMs = 0;
  double ProcessMs = 0;  // curl only: the whole process, its start and exit included
};

[[noreturn]] void Fail(const QString &AMessage) {
  std::fprintf(stderr, "net_bench: %s\n", qPrintable(AMessage));
  std::exit(1);
}

double Ms(const timeval &ATime) { return ATime.tv_sec * 1000.0 + ATime.tv_usec / 1000.0; }

double CpuMsOf(const rusage &AUsage) { return Ms(AUsage.ru_utime) + Ms(AUsage.ru_stime); }

double OwnCpuMs() {
  rusage Usage{};
  getrusage(RUSAGE_SELF, &Usage);
  return CpuMsOf(Usage);
}

double Median(std::vector<double> AValues) {
  std::sort(AValues.begin(), AValues.end());
  const std::size_t N = AValues.size();
  return N % 2 ? AValues[N / 2] : (AValues[N / 2 - 1] + AValues[N / 2]) / 2;
}

// Runs the user-interface thread's events until ADone holds; false after ATimeoutMs.
bool RunUntil(const std::function<bool()> &ADone, int ATimeoutMs, QEventLoop &ALoop) {
  if (ADone()) return true;
  bool TimedOut = false;
  QTimer Timer;
  Timer.setSingleShot(true);
  QObject::connect(&Timer, &QTimer::timeout, &ALoop, [&] {
    TimedOut = true;
    ALoop.quit();
  });
  Timer.start(ATimeoutMs);
  ALoop.exec();
  return !TimedOut && ADone();
}

// Waits until every worker has ended and been freed, outside any measured span.
void DrainWorkers() {
  const auto Deadline = TClock::now() + std::chrono::seconds(30);
  while (TWorkerThread::LiveCount() > 0 && TClock::now() < Deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    usleep(1000);
  }
  for (int I = 0; I < 5; ++I) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    usleep(1000);
  }
}

// The rule set the way the program gets it: the rules file fetched from the rules server,
// stored as Rolay.ini when it is one, and loaded over the built-in defaults.
TWenkuPerlConfig FetchRules(const QString &AService, const QString &AFolder) {
  THttpClient Client(10000);
  QByteArray Body;
  int Status = 0;
  try {
    Status = Client.Get(AService + QStringLiteral("/WenkuPerlConfig.txt"), Body);
  } catch (const EHttpError &Error) {
    Fail(QStringLiteral("cannot fetch the rules file from %1: %2").arg(AService, QString::fromLocal8Bit(Error.what())));
  }
  if (Status != 200 || !TGetWenkuPerlConfigThread::IsRulesFile(Body))
    Fail(QStringLiteral("%1 gave no rules file (status %2)").arg(AService).arg(Status));
  const QString FileName = QDir(AFolder).filePath(QStringLiteral("Rolay.ini"));
  TGetWenkuPerlConfigThread::StoreRulesFile(FileName, Body);
  TWenkuPerlConfig Rules = DefaultWenkuPerlConfig();
  LoadWenkuPerlConfigFile(FileName, Rules);
  // The walks are set beside curl, which keeps no pace: the service's pace is a wait by
  // design, not a cost of the fetching measured here.
  Rules.wcRequestInterval = 0;
  return Rules;
}

// "https://host:port" of an https address, else empty.
QString HttpsOrigin(const QString &AUrl) {
  static const QRegularExpression Origin(QStringLiteral("^https://[^/?#]+"), QRegularExpression::CaseInsensitiveOption);
  return Origin.match(AUrl).captured(0);
}

// ARules with the first text page on the plain port APlainBase ("http://127.0.0.1:PORT") when
// the service puts it on https: the same pages, read over plain HTTP.
TWenkuPerlConfig OnPlainHttp(TWenkuPerlConfig ARules, const QString &APlainBase) {
  const QString Origin = HttpsOrigin(ARules.wcFileTextUrl);
  if (!Origin.isEmpty()) ARules.wcFileTextUrl = APlainBase + ARules.wcFileTextUrl.mid(Origin.size());
  return ARules;
}

// One walk of "bench-<APages>" by the download worker, from its creation until the completion
// report that follows the saved file. Checks the row and, when given, the file's bytes.
TFigures Walk(const TWenkuPerlConfig &ARules, int APages, const QString &ATarget,
              const QByteArray *AExpectedFile = nullptr) {
  QFile::remove(ATarget);
  TDownListModel Model;
  TWenkuFile Record;
  Record.wfFileId = QStringLiteral("bench-%1").arg(APages);
  Record.wfFileTitle = QStringLiteral("bench-%1").arg(APages);
  Record.wfFileName = ATarget;
  const quint64 Token = Model.Tasks().InsertTask(Record);

  QEventLoop Loop;
  QObject::connect(&Model, &QAbstractItemModel::dataChanged, &Loop, [&] {
    if (Model.StateIndex(0) != TDownListModel::StateRunning) Loop.quit();
  });
  const double Cpu0 = OwnCpuMs();
  const auto Wall0 = TClock::now();
  new TDownWenkuThread(Record.wfFileId, ATarget, ARules, &Model.Tasks(), Token);
  const bool Ended =
      RunUntil([&] { return Model.StateIndex(0) != TDownListModel::StateRunning; }, WorkerTimeoutMs, Loop);
  TFigures Figures;
  Figures.WallMs = std::chrono::duration<double, std::milli>(TClock::now() - Wall0).count();
  Figures.CpuMs = OwnCpuMs() - Cpu0;
  DrainWorkers();

  if (!Ended) Fail(QStringLiteral("the walk of %1 did not end in time").arg(Record.wfFileId));
  const QString Expected = QStringLiteral("%1/%1").arg(APages);
  if (Model.StateIndex(0) != TDownListModel::StateComplete || Model.Progress(0) != Expected)
    Fail(QStringLiteral("the walk of %1 ended in state %2 at %3, not complete at %4")
             .arg(Record.wfFileId)
             .arg(Model.StateIndex(0))
             .arg(Model.Progress(0), Expected));
  QFile File(ATarget);
  if (!File.open(QIODevice::ReadOnly) || File.size() == 0)
    Fail(QStringLiteral("the walk of %1 saved no text in %2").arg(Record.wfFileId, ATarget));
  if (AExpectedFile && File.readAll() != *AExpectedFile)
    Fail(QStringLiteral("the walk of %1 saved other text than the probe's walk").arg(Record.wfFileId));
  return Figures;
}

// One search for ASearchKeyWord over ASearchPages result pages by the search worker, from its
// creation until the last page's hits are in the list. Checks the number of hits.
TFigures Search(const TWenkuPerlConfig &ARules, const QString &AKeyWord, int APages, int AExpectedHits) {
  TSearchListModel Model;
  TWenkuPerlConfig Rules = ARules;
  Rules.wcSearchPageCount = APages;
  const QString Url = FillSearchUrl(Rules.wcSearchUrl, AKeyWord, 0, 0);

  QEventLoop Loop;
  QObject::connect(&Model, &QAbstractItemModel::rowsInserted, &Loop, [&] {
    if (Model.HitCount() >= AExpectedHits) Loop.quit();
  });
  const double Cpu0 = OwnCpuMs();
  const auto Wall0 = TClock::now();
  auto *Worker = new TSearchWenku(Url, Rules, &Model);
  // A search that ends short of the hits it should give ends the wait too.
  QObject::connect(Worker, &QThread::finished, &Loop, &QEventLoop::quit, Qt::QueuedConnection);
  const bool Ended = RunUntil([&] { return Model.HitCount() >= AExpectedHits; }, WorkerTimeoutMs, Loop);
  TFigures Figures;
  Figures.WallMs = std::chrono::duration<double, std::milli>(TClock::now() - Wall0).count();
  Figures.CpuMs = OwnCpuMs() - Cpu0;
  DrainWorkers();

  if (!Ended || Model.HitCount() != AExpectedHits)
    Fail(QStringLiteral("the search for %1 gave %2 hits, not %3")
             .arg(AKeyWord)
             .arg(Model.HitCount())
             .arg(AExpectedHits));
  for (int I = 0; I < Model.HitCount(); ++I)
    if (Model.Hit(I).wfFileId != QStringLiteral("bench-%1").arg(I + 1))
      Fail(QStringLiteral("hit %1 of the search for %2 is %3").arg(I + 1).arg(AKeyWord, Model.Hit(I).wfFileId));
  return Figures;
}

// What the probe service saw: request targets in order, and the connections they came on.
struct TProbeLog {
  std::mutex Mutex;
  QList<QByteArray> Targets;
  QSet<QByteArray> Connections;
  QList<QByteArray> BadLines;

  void Add(const QByteArray &ALine) {
    // "HH:mm:ss.zzz #<connection> GET <target> -> <status> <bytes> bytes  <note>"
    const QList<QByteArray> Fields = ALine.split(' ');
    std::lock_guard Lock(Mutex);
    if (Fields.size() < 6 || Fields[2] != "GET" || Fields[4] != "->" || Fields[5] != "200") {
      BadLines.append(ALine);
      return;
    }
    Connections.insert(Fields[1]);
    Targets.append(Fields[3]);
  }
  // The targets and connections since the last call.
  void Take(QList<QByteArray> &ATargets, int &AConnections, QList<QByteArray> &ABadLines) {
    std::lock_guard Lock(Mutex);
    ATargets.swap(Targets);
    AConnections = static_cast<int>(Connections.size());
    ABadLines.swap(BadLines);
    Targets.clear();
    Connections.clear();
    BadLines.clear();
  }
};

// The page addresses of a walk or a search: the targets the probe logged, on AService.
QStringList Addresses(const QString &AService, const QList<QByteArray> &ATargets) {
  QStringList Urls;
  for (const QByteArray &Target : ATargets) Urls.append(AService + QString::fromLatin1(Target));
  return Urls;
}

void CheckProbe(const char *AWhat, TProbeLog &ALog, int AExpectedRequests, QStringList &AUrls,
                const QString &AService) {
  QList<QByteArray> Targets, BadLines;
  int Connections = 0;
  ALog.Take(Targets, Connections, BadLines);
  if (!BadLines.isEmpty())
    Fail(QStringLiteral("the probe's %1 had a request that failed: %2")
             .arg(AWhat, QString::fromLatin1(BadLines.first())));
  if (Targets.size() != AExpectedRequests)
    Fail(QStringLiteral("the probe's %1 sent %2 requests, not %3")
             .arg(AWhat)
             .arg(Targets.size())
             .arg(AExpectedRequests));
  if (Connections != 1) Fail(QStringLiteral("the probe's %1 used %2 connections, not one").arg(AWhat).arg(Connections));
  AUrls = Addresses(AService, Targets);
}

// curl fetching AUrls one after another, every body read and dropped, in one process. Its wall
// time is the sum of its transfers' times as curl measures them (the first one's connect
// included): the pages without curl's own start and exit, which on a busy machine take longer
// than a whole search; ProcessMs is the process's wall time. CPU is the process's (start and
// exit included). Fails unless every answer was 200 and there was only one connection.
TFigures RunCurl(const QString &ACurl, const QString &AConfig, int AExpected, const QString &AOutput) {
  const QByteArray Curl = ACurl.toLocal8Bit(), Config = AConfig.toLocal8Bit(), Output = AOutput.toLocal8Bit();
  // -q: no ~/.curlrc; --noproxy: straight to the service, as the program goes.
  std::vector<const char *> Args = {Curl.constData(),
                                    "-q",
                                    "-s",
                                    "-S",
                                    "--noproxy",
                                    "*",
                                    "--compressed",
                                    "-w",
                                    "%{num_connects} %{http_code} %{time_total}\\n",
                                    "-K",
                                    Config.constData()};
  Args.push_back(nullptr);
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_addopen(&Actions, 1, Output.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t Child = 0;
  const auto Wall0 = TClock::now();
  const int Error =
      posix_spawnp(&Child, Curl.constData(), &Actions, nullptr, const_cast<char **>(Args.data()), environ);
  posix_spawn_file_actions_destroy(&Actions);
  if (Error != 0) Fail(QStringLiteral("cannot start %1: %2").arg(ACurl, QString::fromLocal8Bit(std::strerror(Error))));
  int Status = 0;
  rusage Usage{};
  if (wait4(Child, &Status, 0, &Usage) != Child) Fail(QStringLiteral("lost the curl process"));
  TFigures Figures;
  Figures.ProcessMs = std::chrono::duration<double, std::milli>(TClock::now() - Wall0).count();
  Figures.CpuMs = CpuMsOf(Usage);
  if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0) Fail(QStringLiteral("curl failed (status %1)").arg(Status));

  QFile File(AOutput);
  if (!File.open(QIODevice::ReadOnly)) Fail(QStringLiteral("curl left no report"));
  const QList<QByteArray> Lines = File.readAll().trimmed().split('\n');
  int Connects = 0;
  for (const QByteArray &Line : Lines) {
    const QList<QByteArray> Fields = Line.split(' ');
    bool Ok = false;
    const double Seconds = Fields.size() == 3 ? Fields[2].toDouble(&Ok) : 0;
    if (!Ok || Fields[1] != "200") Fail(QStringLiteral("curl: a page failed: %1").arg(QString::fromLatin1(Line)));
    Connects += Fields[0].toInt();
    Figures.WallMs += Seconds * 1000;
  }
  if (Lines.size() != AExpected) Fail(QStringLiteral("curl fetched %1 pages, not %2").arg(Lines.size()).arg(AExpected));
  if (Connects != 1) Fail(QStringLiteral("curl opened %1 connections, not one").arg(Connects));
  return Figures;
}

// A curl config file that fetches AUrls in order, each body to /dev/null; with ACaFile, https
// trusts that authority (and no other).
QString WriteCurlConfig(const QString &AFileName, const QStringList &AUrls, const QString &ACaFile = QString()) {
  QFile File(AFileName);
  if (!File.open(QIODevice::WriteOnly)) Fail(QStringLiteral("cannot write %1").arg(AFileName));
  if (!ACaFile.isEmpty()) File.write("cacert = \"" + ACaFile.toLocal8Bit() + "\"\n");
  for (const QString &Url : AUrls) {
    File.write("url = \"" + Url.toLatin1() + "\"\n");
    File.write("output = \"/dev/null\"\n");
  }
  return AFileName;
}

TOptions ParseOptions(const QStringList &AArguments) {
  TOptions Options;
  const auto Number = [&](int &AIndex, int AMin, int AMax) {
    bool Ok = false;
    const int Value = AIndex + 1 < AArguments.size() ? AArguments[++AIndex].toInt(&Ok) : 0;
    if (!Ok || Value < AMin || Value > AMax)
      Fail(QStringLiteral("%1 wants a number from %2 to %3").arg(AArguments[AIndex]).arg(AMin).arg(AMax));
    return Value;
  };
  for (int I = 1; I < AArguments.size(); ++I) {
    const QString &Argument = AArguments[I];
    if (Argument == QLatin1String("--service") && I + 1 < AArguments.size())
      Options.Service = AArguments[++I];
    else if (Argument == QLatin1String("--curl") && I + 1 < AArguments.size())
      Options.Curl = AArguments[++I];
    else if (Argument == QLatin1String("--ca") && I + 1 < AArguments.size())
      Options.Ca = QFileInfo(AArguments[++I]).absoluteFilePath();
    else if (Argument == QLatin1String("--pages"))
      Options.Pages = Number(I, 1, MaxBenchPages);
    else if (Argument == QLatin1String("--search-hits"))
      Options.SearchHits = Number(I, 1, TSampleSite::MaxBenchHits);
    else if (Argument == QLatin1String("--search-pages"))
      Options.SearchPages = Number(I, 1, 100);
    else if (Argument == QLatin1String("--runs"))
      Options.Runs = Number(I, 1, 100);
    else if (Argument == QLatin1String("--verbose"))
      Options.Verbose = true;
    else
      Fail(QStringLiteral(
               "unknown argument %1; usage: net_bench --service http://127.0.0.1:PORT [--ca CA.pem] [--pages N] "
               "[--search-hits N] [--search-pages N] [--runs N] [--curl PATH] [--verbose]")
               .arg(Argument));
  }
  if (!Options.Service.startsWith(QLatin1String("http://")))
    Fail(QStringLiteral("--service http://127.0.0.1:PORT is needed"));
  if (!Options.Ca.isEmpty() && !QFileInfo(Options.Ca).isFile())
    Fail(QStringLiteral("--ca %1: no such file").arg(Options.Ca));
  while (Options.Service.endsWith(u'/')) Options.Service.chop(1);
  return Options;
}

struct TRow {
  QString Name;
  std::vector<double> OursWall, OursCpu, CurlWall, CurlCpu, CurlProcess;

  void Add(const TFigures &AOurs, const TFigures &ACurl) {
    OursWall.push_back(AOurs.WallMs);
    OursCpu.push_back(AOurs.CpuMs);
    CurlWall.push_back(ACurl.WallMs);
    CurlCpu.push_back(ACurl.CpuMs);
    CurlProcess.push_back(ACurl.ProcessMs);
  }
};

// curl starting and ending without touching the network: what its process figures hold
// besides the pages.
TFigures RunCurlIdle(const QString &ACurl) {
  const QByteArray Curl = ACurl.toLocal8Bit();
  const char *const Args[] = {Curl.constData(), "-q", "-s", "-o", "/dev/null", "file:///dev/null", nullptr};
  pid_t Child = 0;
  const auto Wall0 = TClock::now();
  if (posix_spawnp(&Child, Curl.constData(), nullptr, nullptr, const_cast<char **>(Args), environ) != 0)
    Fail(QStringLiteral("cannot start %1").arg(ACurl));
  int Status = 0;
  rusage Usage{};
  if (wait4(Child, &Status, 0, &Usage) != Child) Fail(QStringLiteral("lost the curl process"));
  TFigures Figures;
  Figures.ProcessMs = Figures.WallMs = std::chrono::duration<double, std::milli>(TClock::now() - Wall0).count();
  Figures.CpuMs = CpuMsOf(Usage);
  return Figures;
}

QByteArray LoadAverage() {
  QFile File(QStringLiteral("/proc/loadavg"));
  if (!File.open(QIODevice::ReadOnly)) return "?";
  const QList<QByteArray> Fields = File.readAll().split(' ');
  return Fields.size() >= 3 ? Fields[0] + ' ' + Fields[1] + ' ' + Fields[2] : QByteArray("?");
}

}  // namespace

int main(int argc, char *argv[]) {
  QCoreApplication App(argc, argv);
  const TOptions Options = ParseOptions(App.arguments());
  QTemporaryDir Folder;
  if (!Folder.isValid()) Fail(QStringLiteral("no temporary folder"));
  const QString KeyWord = QStringLiteral("bench-hits-%1").arg(Options.SearchHits);
  const int ExpectedHits = std::min(Options.SearchHits, Options.SearchPages * 10);
  if (Options.SearchHits < Options.SearchPages * 10)
    Fail(QStringLiteral("--search-hits must fill every one of the --search-pages (10 hits a page)"));

  // The service under measure: where it puts the text pages.
  const TWenkuPerlConfig Rules = FetchRules(Options.Service, Folder.filePath(QString()));
  const TWenkuPerlConfig PlainRules = OnPlainHttp(Rules, Options.Service);
  const QString TlsOrigin = HttpsOrigin(Rules.wcFileTextUrl);
  const bool Tls = !Options.Ca.isEmpty();
  if (Tls && TlsOrigin.isEmpty())
    Fail(QStringLiteral("%1 puts its text pages on plain HTTP; start it with TLS, or leave out --ca")
             .arg(Options.Service));

  // The probe: the page addresses the workers fetch, and one connection for each of them.
  QStringList WalkUrls, TlsWalkUrls, SearchUrls;
  QByteArray ProbeFile;
  int ProbeHandshakes = 0;
  {
    TProbeLog Log;
    const TTestAuthority ProbeAuthority = TTestAuthority::Create();
    const QString ProbeCa = Folder.filePath(QStringLiteral("probe-ca.pem"));
    ProbeAuthority.WriteCertificate(ProbeCa);
    TSampleService Probe(0, ProbeAuthority.Issue(), 0, [&Log](const QByteArray &ALine) { Log.Add(ALine); });
    const TWenkuPerlConfig ProbeRules = FetchRules(Probe.Url(QString()), Folder.filePath(QString()));
    QList<QByteArray> Ignored, IgnoredBad;
    int IgnoredConnections = 0;
    Log.Take(Ignored, IgnoredConnections, IgnoredBad);  // the rules file

    const QString ProbeTarget = Folder.filePath(QStringLiteral("probe.txt"));
    Walk(OnPlainHttp(ProbeRules, Probe.Url(QString())), Options.Pages, ProbeTarget);
    CheckProbe("walk", Log, Options.Pages, WalkUrls, Options.Service);
    QFile File(ProbeTarget);
    if (File.open(QIODevice::ReadOnly)) ProbeFile = File.readAll();

    if (Tls) {
      THttpClient::SetExtraTrustFileForTests(ProbeCa);
      const int Handshakes = Probe.TlsHandshakeCount();
      Walk(ProbeRules, Options.Pages, Folder.filePath(QStringLiteral("probe-tls.txt")), &ProbeFile);
      ProbeHandshakes = Probe.TlsHandshakeCount() - Handshakes;
      CheckProbe("walk over https", Log, Options.Pages, TlsWalkUrls, TlsOrigin);
    }

    Search(ProbeRules, KeyWord, Options.SearchPages, ExpectedHits);
    CheckProbe("search", Log, Options.SearchPages, SearchUrls, Options.Service);
  }
  const QString WalkConfig = WriteCurlConfig(Folder.filePath(QStringLiteral("walk.curl")), WalkUrls);
  const QString TlsWalkConfig =
      Tls ? WriteCurlConfig(Folder.filePath(QStringLiteral("walk-tls.curl")), TlsWalkUrls, Options.Ca) : QString();
  const QString SearchConfig = WriteCurlConfig(Folder.filePath(QStringLiteral("search.curl")), SearchUrls);
  const QString CurlReport = Folder.filePath(QStringLiteral("curl.out"));
  if (Tls) THttpClient::SetExtraTrustFileForTests(Options.Ca);
  const QString Target = Folder.filePath(QStringLiteral("walk.txt"));

  TRow WalkRow{QStringLiteral("walk bench-%1 (%1 pages)").arg(Options.Pages), {}, {}, {}, {}, {}};
  TRow TlsWalkRow{QStringLiteral("the same over https"), {}, {}, {}, {}, {}};
  TRow SearchRow{QStringLiteral("search %1 (%2 pages)").arg(KeyWord).arg(Options.SearchPages), {}, {}, {}, {}, {}};
  std::vector<double> IdleWall, IdleCpu;
  const QByteArray LoadBefore = LoadAverage();
  for (int Round = 0; Round <= Options.Runs; ++Round) {
    const bool WarmUp = Round == 0;
    const TFigures OursWalk = Walk(PlainRules, Options.Pages, Target, &ProbeFile);
    const TFigures CurlWalk = RunCurl(Options.Curl, WalkConfig, WalkUrls.size(), CurlReport);
    TFigures OursTlsWalk, CurlTlsWalk;
    if (Tls) {
      OursTlsWalk = Walk(Rules, Options.Pages, Target, &ProbeFile);
      CurlTlsWalk = RunCurl(Options.Curl, TlsWalkConfig, TlsWalkUrls.size(), CurlReport);
    }
    const TFigures OursSearch = Search(Rules, KeyWord, Options.SearchPages, ExpectedHits);
    const TFigures CurlSearch = RunCurl(Options.Curl, SearchConfig, SearchUrls.size(), CurlReport);
    const TFigures CurlIdle = RunCurlIdle(Options.Curl);
    if (Options.Verbose) {
      std::printf(
          "%-8s walk ours %7.1f ms (CPU %6.1f), curl %7.1f ms (process %7.1f, CPU %6.1f); "
          "search ours %6.1f ms (CPU %5.1f), curl %6.1f ms (process %6.1f, CPU %5.1f)\n",
          WarmUp ? "warm-up" : qPrintable(QStringLiteral("run %1").arg(Round)), OursWalk.WallMs, OursWalk.CpuMs,
          CurlWalk.WallMs, CurlWalk.ProcessMs, CurlWalk.CpuMs, OursSearch.WallMs, OursSearch.CpuMs, CurlSearch.WallMs,
          CurlSearch.ProcessMs, CurlSearch.CpuMs);
      if (Tls)
        std::printf("%-8s https walk ours %7.1f ms (CPU %6.1f), curl %7.1f ms (process %7.1f, CPU %6.1f)\n", "",
                    OursTlsWalk.WallMs, OursTlsWalk.CpuMs, CurlTlsWalk.WallMs, CurlTlsWalk.ProcessMs,
                    CurlTlsWalk.CpuMs);
    }
    if (WarmUp) continue;
    WalkRow.Add(OursWalk, CurlWalk);
    if (Tls) TlsWalkRow.Add(OursTlsWalk, CurlTlsWalk);
    SearchRow.Add(OursSearch, CurlSearch);
    IdleWall.push_back(CurlIdle.WallMs);
    IdleCpu.push_back(CurlIdle.CpuMs);
  }

  std::printf("medians of %d runs after a warm-up; load average %s before, %s after (%ld cores)\n", Options.Runs,
              LoadBefore.constData(), LoadAverage().constData(), sysconf(_SC_NPROCESSORS_ONLN));
  std::printf("%-34s %12s %12s %7s %12s %12s  %-15s %15s\n", "network", "ours wall ms", "curl wall ms", "ratio",
              "ours CPU ms", "curl CPU ms", "mark", "curl process ms");
  std::vector<const TRow *> Rows = {&WalkRow};
  if (Tls) Rows.push_back(&TlsWalkRow);
  Rows.push_back(&SearchRow);
  for (const TRow *Row : Rows) {
    const double OursWall = Median(Row->OursWall), CurlWall = Median(Row->CurlWall);
    const double Ratio = OursWall / CurlWall;
    const bool Met = Ratio <= Mark;
    std::printf("%-34s %12.1f %12.1f %6.2fx %12.1f %12.1f  <= %.2fx %-6s %15.1f\n", qPrintable(Row->Name), OursWall,
                CurlWall, Ratio, Median(Row->OursCpu), Median(Row->CurlCpu), Mark, Met ? "met" : "MISSED",
                Median(Row->CurlProcess));
  }
  std::printf(
      "curl wall: its transfers' times, without its start and exit; curl CPU and process: the whole\n"
      "process, whose start and exit alone (curl file:///dev/null) took %.1f ms wall, %.1f ms CPU\n",
      Median(IdleWall), Median(IdleCpu));
  if (Tls)
    std::printf(
        "over https: our walk of %d pages made %d TLS handshake%s (counted by the probe service; "
        "expected 1), curl one connection\n",
        Options.Pages, ProbeHandshakes, ProbeHandshakes == 1 ? "" : "s");
  std::fflush(stdout);
  // A missed mark is a finding of the table, not a failure of the run.
  return 0;
}
