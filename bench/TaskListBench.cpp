// tasklist_bench: the main window with a long task list, on its own thread, without a network.
//
//   tasklist_bench paste [--tasks 20000] [--paste 10000]
//       A window whose kept list holds --tasks complete tasks, all titled 新建任务 and saved
//       as 新建任务.txt, 新建任务(1).txt, ... (their files on disk), takes a paste of --paste
//       view addresses as the new-task dialog hands them over: the time of the whole paste on
//       the window's thread, and whether every new task got the name the unique-name rule
//       gives (新建任务(<tasks>).txt and on).
//
//   tasklist_bench big [--tasks 100000]
//       A window started with a kept list of --tasks tasks (nine in ten complete with their
//       files, the rest failed): the start-up (made, shown, first events and paint), one task
//       added (then the events and the paint that follow it), and one save of the list as the
//       window makes it: the copy of the rows handed to the writer on the window's thread, then
//       the writer's time to write the file. Apart from the window: the file read into tasks
//       (TaskListFile::Load) and the tasks turned into its bytes (TaskListFile::ToJson).
//
// The workers of the tasks that start fetch from a loopback port that refuses connections.
// Prints key=value lines (times in milliseconds); exit status 0 when the list and the names
// came out right, 1 otherwise, 2 for bad arguments or set-up.

#include "download/DownListModel.h"
#include "download/NewDownTaskForm_Unit.h"
#include "download/TaskListFile.h"
#include "download/TaskListWriter.h"
#include "platform/WorkerThread.h"
#include "shell/Application.h"
#include "platform/Fonts.h"
#include "shell/MainForm_Unit.h"

#include "BuildSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

void Print(const char *AKey, long long AValue) { std::printf("%s=%lld\n", AKey, AValue); }
void Print(const char *AKey, double AValue) { std::printf("%s=%.3f\n", AKey, AValue); }

double Ms(const QElapsedTimer &AClock) { return static_cast<double>(AClock.nsecsElapsed()) / 1e6; }

struct TOptions {
  std::string Mode;
  int Tasks = 0;
  int Paste = 10000;
};

bool ParseOptions(int argc, char *argv[], TOptions &AOptions) {
  if (argc < 2) return false;
  AOptions.Mode = argv[1];
  if (AOptions.Mode != "paste" && AOptions.Mode != "big") return false;
  AOptions.Tasks = AOptions.Mode == "paste" ? 20000 : 100000;
  for (int I = 2; I < argc; ++I) {
    const std::string Arg = argv[I];
    if (I + 1 >= argc) return false;
    char *End = nullptr;
    const long Value = std::strtol(argv[++I], &End, 10);
    if (*End != '\0' || Value < 1 || Value > 2000000) return false;
    if (Arg == "--tasks")
      AOptions.Tasks = static_cast<int>(Value);
    else if (Arg == "--paste")
      AOptions.Paste = static_cast<int>(Value);
    else
      return false;
  }
  return true;
}

bool WriteFile(const QString &AFileName, const QByteArray &ABytes) {
  QFile File(AFileName);
  return File.open(QIODevice::WriteOnly) && File.write(ABytes) == ABytes.size();
}

// The kept list of the program in AAppDir: ATasks tasks from the top down; ANamed gives task
// I's title and file name (no folder); every tenth task is failed with AFailedTenth, the rest
// complete with their files.
bool PrepareKeptList(const QString &AAppDir, int ATasks, bool AFailedTenth, const std::function<QString(int)> &AName,
                     const std::function<QString(int)> &ATitle) {
  const QString DownloadPath = AAppDir + QStringLiteral("/Download/");
  if (!QDir().mkpath(DownloadPath)) return false;
  QList<TDownListModel::TEntry> Tasks;
  Tasks.reserve(ATasks);
  for (int Task = 0; Task < ATasks; ++Task) {
    TDownListModel::TEntry Entry;
    Entry.Key = QStringLiteral("kept-%1").arg(Task);
    Entry.Record.wfFileId = Entry.Key;
    Entry.Record.wfFileTitle = ATitle(Task);
    Entry.Record.wfFileName = DownloadPath + AName(Task);
    Entry.Record.wfSynopsis = QStringLiteral("这是一段文档简介，").repeated(4);
    if (AFailedTenth && Task % 10 == 9) {
      Entry.State = TTaskState::Failed;
      Entry.Position = Entry.Total = -1;
    } else {
      Entry.State = TTaskState::Complete;
      Entry.Position = Entry.Total = 12;
      if (!WriteFile(Entry.Record.wfFileName, "text\r\n")) return false;
    }
    Tasks.append(Entry);
  }
  // One download at a time: the paste's tasks wait, as they do under any limit.
  return TaskListFile::Save(AAppDir + QStringLiteral("/Tasks.json"), Tasks) &&
         WriteFile(AAppDir + QStringLiteral("/Config.ini"), "[Config]\r\nMaxRunningTasks=1\r\n");
}

// A window of the program in AAppDir whose rules updater and workers meet a refused loopback
// port; made, shown, its first events handled and painted.
std::unique_ptr<TMainForm> StartWindow(const QString &AAppDir, double &AStartMs) {
  TMainFormOptions Options;
  Options.RulesUrl = QStringLiteral("http://127.0.0.1:9/WenkuPerlConfig.txt");
  Options.InfoMessage = [](QWidget *, const QString &, const QString &) {};
  QElapsedTimer Clock;
  Clock.start();
  auto Form = std::make_unique<TMainForm>(AAppDir, Options);
  Form->show();
  QCoreApplication::processEvents();
  Form->repaint();
  AStartMs = Ms(Clock);
  static const QRegularExpression Host(QStringLiteral("://[^/]+"));
  Form->pcWenkuPerlConfig.wcFileTextUrl.replace(Host, QStringLiteral("://127.0.0.1:9"));
  return Form;
}

QString ViewAddress(const QString &AId) {
  return QStringLiteral("http://") + QStringLiteral(PAGELIFT_WEB_HOST) + QStringLiteral("/view/") + AId +
         QStringLiteral(".html");
}

QString NewTaskName(int ACounter) {
  return ACounter == 0 ? QStringLiteral("新建任务.txt") : QStringLiteral("新建任务(%1).txt").arg(ACounter);
}

int RunPaste(const TOptions &AOptions, const QString &AAppDir) {
  if (!PrepareKeptList(AAppDir, AOptions.Tasks, false, NewTaskName, [](int) { return QStringLiteral("新建任务"); }))
    return 2;
  double StartMs = 0;
  auto Form = StartWindow(AAppDir, StartMs);

  QStringList Lines;
  for (int I = 0; I < AOptions.Paste; ++I) Lines << ViewAddress(QStringLiteral("paste%1x").arg(I));
  const QString Pasted = Lines.join(QLatin1Char('\n'));

  QElapsedTimer Clock;
  Clock.start();
  const bool Added = TNewDownTaskForm::AddTasksFromText(
      Pasted, Form->pcWenkuPerlConfig.wcViewUrlPerl,
      [&](const TWenkuFile &ARecord) { Form->AddTaskDownWenkuData(ARecord); }, [](const QString &) {});
  const double PasteMs = Ms(Clock);

  // The newest at the top: the last address pasted is row 0.
  const TDownListModel &List = *Form->ShowDownListModel;
  bool NamesRight = Added && List.rowCount() == AOptions.Tasks + AOptions.Paste;
  const QString DownloadPath = Form->DownloadPath();
  for (int I = 0; NamesRight && I < AOptions.Paste; ++I)
    NamesRight =
        List.Tasks().Record(AOptions.Paste - 1 - I).wfFileName == DownloadPath + NewTaskName(AOptions.Tasks + I);

  Print("tasks", static_cast<long long>(AOptions.Tasks));
  Print("paste", static_cast<long long>(AOptions.Paste));
  Print("names_right", static_cast<long long>(NamesRight));
  Print("start_ms", StartMs);
  Print("paste_ms", PasteMs);
  std::fflush(stdout);
  Form.reset();
  TWorkerThread::StopAll(2000);
  return NamesRight ? 0 : 1;
}

int RunBig(const TOptions &AOptions, const QString &AAppDir) {
  const auto Title = [](int ATask) { return QStringLiteral("恢复的文档 %1").arg(ATask, 7, 10, QChar(u'0')); };
  if (!PrepareKeptList(
          AAppDir, AOptions.Tasks, true, [&](int ATask) -> QString { return Title(ATask) + QStringLiteral(".txt"); },
          Title))
    return 2;
  const qint64 FileBytes = QFileInfo(AAppDir + QStringLiteral("/Tasks.json")).size();

  // The parts on their own: the file read into tasks, and the tasks turned into bytes.
  QElapsedTimer Clock;
  Clock.start();
  QList<TDownListModel::TEntry> Kept;
  TaskListFile::Load(AAppDir + QStringLiteral("/Tasks.json"), Kept);
  const double LoadMs = Ms(Clock);
  Clock.restart();
  const qsizetype JsonBytes = TaskListFile::ToJson(Kept).size();
  const double ToJsonMs = Ms(Clock);
  Kept.clear();

  double StartMs = 0;
  auto Form = StartWindow(AAppDir, StartMs);
  TDownListModel &List = *Form->ShowDownListModel;
  bool Right = List.rowCount() == AOptions.Tasks;

  TWenkuFile Record;
  Record.wfFileId = QStringLiteral("added-one");
  Record.wfFileTitle = QStringLiteral("新的文档");
  Clock.restart();
  Form->AddTaskDownWenkuData(Record);
  const double AddMs = Ms(Clock);
  // The events it gave rise to, and the list painted with the new row (the downloads tab is
  // shown now).
  Clock.restart();
  QCoreApplication::processEvents();
  Form->repaint();
  const double AddPaintMs = Ms(Clock);
  Right = Right && List.rowCount() == AOptions.Tasks + 1 &&
          List.Tasks().Record(0).wfFileName == Form->DownloadPath() + QStringLiteral("新的文档.txt");

  // A save as the window makes it: the rows copied and handed over on the window's thread,
  // then written on the writer's.
  const QString Written = AAppDir + QStringLiteral("/Tasks.bench.json");
  TTaskListWriter Writer(Written);
  Clock.restart();
  Writer.Post(List.Tasks().Entries());
  const double HandOverMs = Ms(Clock);
  Clock.restart();
  Writer.Flush();
  const double WriteMs = Ms(Clock);
  QList<TDownListModel::TEntry> ReadBack;
  Right = Right && TaskListFile::Load(Written, ReadBack) == TaskListFile::TLoadResult::Loaded &&
          ReadBack.size() == AOptions.Tasks + 1;

  Print("tasks", static_cast<long long>(AOptions.Tasks));
  Print("file_bytes", static_cast<long long>(FileBytes));
  Print("right", static_cast<long long>(Right));
  Print("load_ms", LoadMs);
  Print("to_json_ms", ToJsonMs);
  Print("json_bytes", static_cast<long long>(JsonBytes));
  Print("start_ms", StartMs);
  Print("add_one_ms", AddMs);
  Print("add_one_paint_ms", AddPaintMs);
  Print("save_handover_ms", HandOverMs);
  Print("save_write_ms", WriteMs);
  std::fflush(stdout);
  Form.reset();
  TWorkerThread::StopAll(2000);
  return Right ? 0 : 1;
}

}  // namespace

int main(int argc, char *argv[]) {
  TOptions Options;
  if (!ParseOptions(argc, argv, Options)) {
    std::fprintf(stderr,
                 "Usage: tasklist_bench paste [--tasks 20000] [--paste 10000]\n"
                 "       tasklist_bench big [--tasks 100000]\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TApplication App(argc, argv);
  InstallFontSubstitutions();
  QTemporaryDir Temp;
  if (!Temp.isValid()) return 2;
  const QString AppDir = Temp.path() + QStringLiteral("/app");
  return Options.Mode == "paste" ? RunPaste(Options, AppDir) : RunBig(Options, AppDir);
}
