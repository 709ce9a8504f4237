// startup_bench: the time from a program's exec to the first painted frame of its window,
// for the program (Pagelift), an empty Qt window and, when given, an empty window with one
// label of Chinese text in the program's Song face, run by turns; and the time from the close
// of that window to the end of the process (the exit), for each of them, and for the program
// once more with its name look-ups hanging (the rules updater stuck in one).
//
//   startup_bench --program PATH --reference PATH [--label-reference PATH] [--compare PATH]
//                 --probe PATH [--runs 11]
//
// --compare: another build of the program (an older one, say), run by turns with the rest.
//
// Every run is a first start: the executable is copied into a new folder of its own (the
// program keeps Config.ini, Rolay.ini and Download/ beside its executable), with a new empty
// HOME and XDG folders, on the offscreen platform. The probe (a library preloaded into the
// program, see StartupPaintProbe.cpp) writes the monotonic clock at the first painted frame;
// the time is that minus the clock read just before the process was spawned.
//
// Prints key=value lines: each program's median, fastest and slowest run in milliseconds
// (program_, empty_, label_), the median time to its application object and processor time of
// a whole run, the median and slowest exit (_exit_median_ms, _exit_max_ms; the program's with
// hanging look-ups as stalled_exit_), and the ratios of the medians: ratio (the program over the window with the
// label, or over the empty window without one) and empty_ratio (the program over the empty
// window); with --compare also compare_ratio (the other build over the same reference). Exit
// status 0 when every run reported its frame.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

long long MonotonicNs() {
  timespec Now{};
  clock_gettime(CLOCK_MONOTONIC, &Now);
  return static_cast<long long>(Now.tv_sec) * 1000000000LL + static_cast<long long>(Now.tv_nsec);
}

// The milliseconds from the spawn to the application object and to the first painted frame
// of one start; -1 when it reported none.
struct TStart {
  double ApplicationMs = -1;
  double PaintMs = -1;
  double CpuMs = -1;   // processor time of the whole run, user and system (to its end)
  double ExitMs = -1;  // from the window's close to the end of the process
};

// One first start of AProgram with the probe; AStallLookups makes every name look-up of the
// program hang.
TStart TimeOneStart(const QString &AProgram, const QString &AProbe, bool AStallLookups = false) {
  QTemporaryDir Root;
  if (!Root.isValid()) return {};
  const QString App = Root.filePath(QStringLiteral("app"));
  const QString Home = Root.filePath(QStringLiteral("home"));
  const QString Runtime = Root.filePath(QStringLiteral("run"));
  for (const QString &Folder : {App, Home, Runtime}) QDir().mkpath(Folder);
  QFile::setPermissions(Runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  const QString Executable = App + QLatin1Char('/') + QFileInfo(AProgram).fileName();
  if (!QFile::copy(AProgram, Executable)) return {};

  // The environment: the caller's, with the first-start folders and the probe.
  std::vector<std::string> Environment;
  const char *Replaced[] = {"HOME=",
                            "XDG_CONFIG_HOME=",
                            "XDG_CACHE_HOME=",
                            "XDG_DATA_HOME=",
                            "XDG_RUNTIME_DIR=",
                            "QT_QPA_PLATFORM=",
                            "LD_PRELOAD=",
                            "PAGELIFT_PROBE_STALL_LOOKUP="};
  for (char **Entry = environ; *Entry; ++Entry) {
    bool Keep = true;
    for (const char *Name : Replaced)
      if (std::strncmp(*Entry, Name, std::strlen(Name)) == 0) Keep = false;
    if (Keep) Environment.emplace_back(*Entry);
  }
  Environment.push_back("HOME=" + Home.toStdString());
  Environment.push_back("XDG_CONFIG_HOME=" + Home.toStdString() + "/.config");
  Environment.push_back("XDG_CACHE_HOME=" + Home.toStdString() + "/.cache");
  Environment.push_back("XDG_DATA_HOME=" + Home.toStdString() + "/.local/share");
  Environment.push_back("XDG_RUNTIME_DIR=" + Runtime.toStdString());
  Environment.push_back("QT_QPA_PLATFORM=offscreen");
  Environment.push_back("LD_PRELOAD=" + AProbe.toStdString());
  if (AStallLookups) Environment.push_back("PAGELIFT_PROBE_STALL_LOOKUP=1");
  std::vector<char *> EnvironmentPointers;
  for (std::string &Entry : Environment) EnvironmentPointers.push_back(Entry.data());
  EnvironmentPointers.push_back(nullptr);

  int Pipe[2];
  if (pipe(Pipe) != 0) return {};
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_adddup2(&Actions, Pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&Actions, Pipe[0]);
  posix_spawn_file_actions_addclose(&Actions, Pipe[1]);
  std::string Path = Executable.toStdString();
  char *Argv[] = {Path.data(), nullptr};

  pid_t Child = 0;
  const long long Started = MonotonicNs();
  const int Spawned = posix_spawn(&Child, Path.c_str(), &Actions, nullptr, Argv, EnvironmentPointers.data());
  posix_spawn_file_actions_destroy(&Actions);
  close(Pipe[1]);
  if (Spawned != 0) {
    close(Pipe[0]);
    std::fprintf(stderr, "startup_bench: cannot start %s: %s\n", Path.c_str(), std::strerror(Spawned));
    return {};
  }

  std::string Output;
  char Buffer[4096];
  for (;;) {
    const ssize_t Read = read(Pipe[0], Buffer, sizeof Buffer);
    if (Read > 0)
      Output.append(Buffer, static_cast<std::size_t>(Read));
    else if (Read == 0 || errno != EINTR)
      break;
  }
  close(Pipe[0]);
  int Status = 0;
  rusage Usage{};
  while (wait4(Child, &Status, 0, &Usage) < 0 && errno == EINTR) {}
  const long long Ended = MonotonicNs();
  const double CpuMs =
      (Usage.ru_utime.tv_sec + Usage.ru_stime.tv_sec) * 1e3 + (Usage.ru_utime.tv_usec + Usage.ru_stime.tv_usec) / 1e3;

  const auto Reported = [&](const std::string &AKey) {
    const std::size_t At = Output.find(AKey + '=');
    if (At == std::string::npos) return -1.0;
    return static_cast<double>(std::atoll(Output.c_str() + At + AKey.size() + 1) - Started) / 1e6;
  };
  const double ClosedMs = Reported("close-ns");
  const double ExitMs = ClosedMs < 0 ? -1 : static_cast<double>(Ended - Started) / 1e6 - ClosedMs;
  const TStart Result{Reported("application-ns"), Reported("first-paint-ns"), CpuMs, ExitMs};
  if (Result.PaintMs < 0)
    std::fprintf(stderr, "startup_bench: %s reported no painted frame (exit status %d)\n", Path.c_str(), Status);
  return Result;
}

double Median(std::vector<double> AValues) {
  std::sort(AValues.begin(), AValues.end());
  const std::size_t N = AValues.size();
  return N % 2 ? AValues[N / 2] : (AValues[N / 2 - 1] + AValues[N / 2]) / 2;
}

}  // namespace

int main(int argc, char *argv[]) {
  QString Program, Reference, LabelReference, Compare, Probe;
  int Runs = 11;
  for (int I = 1; I + 1 < argc; I += 2) {
    const std::string Arg = argv[I];
    if (Arg == "--program")
      Program = QString::fromLocal8Bit(argv[I + 1]);
    else if (Arg == "--reference")
      Reference = QString::fromLocal8Bit(argv[I + 1]);
    else if (Arg == "--label-reference")
      LabelReference = QString::fromLocal8Bit(argv[I + 1]);
    else if (Arg == "--compare")
      Compare = QString::fromLocal8Bit(argv[I + 1]);
    else if (Arg == "--probe")
      Probe = QFileInfo(QString::fromLocal8Bit(argv[I + 1])).absoluteFilePath();
    else if (Arg == "--runs")
      Runs = std::max(1, std::atoi(argv[I + 1]));
  }
  if (Program.isEmpty() || Reference.isEmpty() || Probe.isEmpty() || argc % 2 == 0) {
    std::fprintf(stderr,
                 "Usage: startup_bench --program PATH --reference PATH [--label-reference PATH] "
                 "[--compare PATH] --probe PATH [--runs 11]\n");
    return 2;
  }

  // The programs measured, each with the runs that reported their frame.
  struct TMeasured {
    const char *Name;
    QString Path;
    std::vector<double> Ms, AppMs, CpuMs, ExitMs;
    bool StallLookups = false;
  };
  const auto Of = [](const char *AName, const QString &APath, bool AStallLookups = false) {
    return TMeasured{AName, APath, {}, {}, {}, {}, AStallLookups};
  };
  std::vector<TMeasured> Measured{Of("program", Program), Of("empty", Reference)};
  if (!LabelReference.isEmpty()) Measured.push_back(Of("label", LabelReference));
  // The reference of the ratios: the window with the label when there is one.
  const std::size_t RatioReference = Measured.size() - 1;
  const std::size_t CompareIndex = Measured.size();
  if (!Compare.isEmpty()) Measured.push_back(Of("compare", Compare));
  Measured.push_back(Of("stalled", Program, true));

  bool AllReported = true;
  // One warm-up start of each (the executables and libraries come into the page cache), then
  // the runs by turns, so that a change in the machine's load falls on all alike.
  for (const TMeasured &M : Measured) TimeOneStart(M.Path, Probe, M.StallLookups);
  for (int Run = 0; Run < Runs; ++Run) {
    for (TMeasured &M : Measured) {
      const TStart Start = TimeOneStart(M.Path, Probe, M.StallLookups);
      AllReported = AllReported && Start.PaintMs >= 0 && Start.ExitMs >= 0;
      if (Start.PaintMs >= 0 && Start.ExitMs >= 0) {
        M.Ms.push_back(Start.PaintMs);
        M.AppMs.push_back(Start.ApplicationMs);
        M.CpuMs.push_back(Start.CpuMs);
        M.ExitMs.push_back(Start.ExitMs);
      }
    }
  }
  for (const TMeasured &M : Measured)
    if (M.Ms.empty()) return 1;

  for (const TMeasured &M : Measured) {
    std::printf("%s_runs=%zu\n%s_median_ms=%.1f\n%s_min_ms=%.1f\n%s_max_ms=%.1f\n", M.Name, M.Ms.size(), M.Name,
                Median(M.Ms), M.Name, *std::min_element(M.Ms.begin(), M.Ms.end()), M.Name,
                *std::max_element(M.Ms.begin(), M.Ms.end()));
    // How much of it passes before the application object exists (loading, linking).
    std::printf("%s_application_median_ms=%.1f\n", M.Name, Median(M.AppMs));
    // The processor time of a whole run, start to exit: what the machine's load does not stretch.
    std::printf("%s_cpu_median_ms=%.1f\n", M.Name, Median(M.CpuMs));
    // From the window's close to the end of the process.
    std::printf("%s_exit_median_ms=%.1f\n%s_exit_max_ms=%.1f\n", M.Name, Median(M.ExitMs), M.Name,
                *std::max_element(M.ExitMs.begin(), M.ExitMs.end()));
  }
  const double ProgramMedian = Median(Measured[0].Ms);
  std::printf("empty_ratio=%.2f\n", ProgramMedian / Median(Measured[1].Ms));
  std::printf("ratio=%.2f\n", ProgramMedian / Median(Measured[RatioReference].Ms));
  if (!Compare.isEmpty())
    std::printf("compare_ratio=%.2f\n", Median(Measured[CompareIndex].Ms) / Median(Measured[RatioReference].Ms));
  return AllReported ? 0 : 1;
}
