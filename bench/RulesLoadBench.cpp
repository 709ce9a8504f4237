// rules_load_bench: loading a rules file of about 1 MiB with LoadWenkuPerlConfigFile, as the
// main window does at start-up and after the updater: its time and the peak memory it takes
// over the memory the process held before.
//
//   rules_load_bench [--shape long|short|tiny] [--bytes N] [--runs N]
//
// Shapes of the file (section "Perl", code page 936, CR LF):
//   long   the thirteen string rules, then EliminatePerl1, 2, ... each a pattern of about a
//          hundred bytes with Chinese text, as a rules file with a long boiler-plate list
//   short  the same keys, then many small patterns ("EliminatePerl123=ab")
//   tiny   the same keys and ten patterns, then lines of one to three characters, each a
//          key of its own name without a value: the most lines, and so the most
//          bookkeeping, that a file of the size can hold
//
// Prints key=value lines: file_bytes, entries (the loaded list's length), load_ms and
// load_cpu_ms (medians of the runs: wall-clock and the thread's processor time), base_bytes, peak_bytes (the largest resident size seen during a load, the
// peak being reset before each run) and peak_over_base_bytes. Exit status 0 when every load
// gave the whole list, 1 otherwise, 2 for bad arguments or set-up.

#include "platform/AnsiCodePage.h"
#include "rules/WenkuPerlConfigFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

// A field of /proc/self/status in bytes ("VmHWM", "VmRSS"); -1 when it cannot be read.
long long ProcStatusBytes(const char *AField) {
  std::FILE *Status = std::fopen("/proc/self/status", "r");
  if (!Status) return -1;
  char Line[256];
  long long Result = -1;
  const std::size_t Length = std::strlen(AField);
  while (std::fgets(Line, sizeof Line, Status))
    if (std::strncmp(Line, AField, Length) == 0 && Line[Length] == ':') {
      Result = std::atoll(Line + Length + 1) * 1024;
      break;
    }
  std::fclose(Status);
  return Result;
}

// The processor time of the calling thread in milliseconds: on a busy machine it shows the
// load's own work where the wall-clock time also holds the waits for a processor.
double ThreadCpuMs() {
  timespec Now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &Now);
  return Now.tv_sec * 1e3 + Now.tv_nsec / 1e6;
}

// Sets the process's peak resident size back to its present resident size, so that the next
// reading of VmHWM shows the peak of what follows alone. False where the kernel refuses.
bool ResetPeak() {
  std::FILE *Refs = std::fopen("/proc/self/clear_refs", "w");
  if (!Refs) return false;
  const bool Ok = std::fputs("5", Refs) >= 0;
  return std::fclose(Refs) == 0 && Ok;
}

enum class TShape { Long, Short, Tiny };

// A name of one to three characters for each number below 62 * 62 * 62 + 62 * 62 + 62.
QByteArray ShortName(int ANumber) {
  static const char Digits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  QByteArray Name;
  for (int Length = 1, First = 0, Count = 62; Length <= 3; ++Length, First += Count, Count *= 62)
    if (ANumber < First + Count) {
      int Rest = ANumber - First;
      for (int I = 0; I < Length; ++I, Rest /= 62) Name.prepend(Digits[Rest % 62]);
      return Name;
    }
  return QByteArray::number(ANumber);
}

// The rules file of the shape, filled up to about ABytes. Returns the number of elimination
// patterns in it.
int MakeRulesFile(const QString &AFileName, TShape AShape, qint64 ABytes) {
  QByteArray Text;
  Text.reserve(ABytes + 4096);
  Text += "[Perl]\r\n";
  const TWenkuPerlConfig Defaults = DefaultWenkuPerlConfig();
  const auto Add = [&Text](const QString &AKey, const QString &AValue) {
    Text += AnsiCodePage::FromUnicode(AKey + QLatin1Char('=') + AValue);
    Text += "\r\n";
  };
  Add(QStringLiteral("TXTTypeTag"), Defaults.wcTXTTypeTag);
  Add(QStringLiteral("DOCTypeTag"), Defaults.wcDOCTypeTag);
  Add(QStringLiteral("PDFTypeTag"), Defaults.wcPDFTypeTag);
  Add(QStringLiteral("PPTTypeTag"), Defaults.wcPPTTypeTag);
  Add(QStringLiteral("XLSTypeTag"), Defaults.wcXLSTypeTag);
  Add(QStringLiteral("SearchUrl"), Defaults.wcSearchUrl);
  Add(QStringLiteral("ViewUrlPerl"), Defaults.wcViewUrlPerl);
  Add(QStringLiteral("ListRangePerl"), Defaults.wcListRangePerl);
  Add(QStringLiteral("FileListPerl"), Defaults.wcFileListPerl);
  Add(QStringLiteral("FileTextUrl"), Defaults.wcFileTextUrl);
  Add(QStringLiteral("PageTextPerl"), Defaults.wcPageTextPerl);
  Add(QStringLiteral("NextPageUrl"), Defaults.wcNextPageUrl);
  Add(QStringLiteral("PageCountPerl"), Defaults.wcPageCountPerl);
  int Count = 0;
  while (Text.size() < ABytes && (AShape != TShape::Tiny || Count < 10)) {
    ++Count;
    const QString Value = AShape == TShape::Long ? QStringLiteral(
                                                       "第%1条：(TXT|DOC|PDF|PPT|XLS)文档可能在WAP端浏览体验不佳。"
                                                       "建议您优先选择TXT，或下载源文件到本机查看。")
                                                       .arg(Count)
                                                 : QStringLiteral("ab");
    Add(QStringLiteral("EliminatePerl%1").arg(Count), Value);
  }
  for (int N = 0; Text.size() < ABytes; ++N) {
    Text += ShortName(N);
    Text += '\n';
  }
  QFile File(AFileName);
  if (!File.open(QIODevice::WriteOnly) || File.write(Text) != Text.size() || !File.flush()) return -1;
  return Count;
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication Application(argc, argv);
  TShape Shape = TShape::Long;
  qint64 Bytes = 1024 * 1024;
  int Runs = 11;
  for (int I = 1; I < argc; ++I) {
    const QByteArray Arg = argv[I];
    const bool HasValue = I + 1 < argc;
    if (Arg == "--shape" && HasValue) {
      const QByteArray Name = argv[++I];
      if (Name == "long")
        Shape = TShape::Long;
      else if (Name == "short")
        Shape = TShape::Short;
      else if (Name == "tiny")
        Shape = TShape::Tiny;
      else
        return 2;
    } else if (Arg == "--bytes" && HasValue) {
      Bytes = QByteArray(argv[++I]).toLongLong();
    } else if (Arg == "--runs" && HasValue) {
      Runs = QByteArray(argv[++I]).toInt();
    } else {
      std::fprintf(stderr, "usage: rules_load_bench [--shape long|short|tiny] [--bytes N] [--runs N]\n");
      return 2;
    }
  }
  if (Bytes <= 0 || Runs <= 0) return 2;

  QTemporaryDir Folder;
  if (!Folder.isValid()) return 2;
  const QString FileName = Folder.filePath(QStringLiteral("Rolay.ini"));
  const int Entries = MakeRulesFile(FileName, Shape, Bytes);
  if (Entries < 0) return 2;
  const qint64 FileBytes = QFile(FileName).size();

  // A first load of a small file brings in the code, the code page's converter and Qt's own
  // first allocations, which every later start has paid already.
  {
    const QString Small = Folder.filePath(QStringLiteral("Small.ini"));
    if (MakeRulesFile(Small, Shape, 4096) < 0) return 2;
    TWenkuPerlConfig Config;
    LoadWenkuPerlConfigFile(Small, Config);
  }

  const bool CanReset = ResetPeak();
  long long Base = -1, Peak = -1;
  std::vector<double> Times, CpuTimes;
  bool AllRight = true;
  for (int Run = 0; Run < Runs; ++Run) {
    if (CanReset) ResetPeak();
    const long long Before = ProcStatusBytes("VmRSS");
    if (Base < 0 || Before < Base) Base = Before;
    QElapsedTimer Clock;
    Clock.start();
    const double CpuStart = ThreadCpuMs();
    {
      TWenkuPerlConfig Config;
      LoadWenkuPerlConfigFile(FileName, Config);
      Times.push_back(Clock.nsecsElapsed() / 1e6);
      CpuTimes.push_back(ThreadCpuMs() - CpuStart);
      Peak = std::max(Peak, ProcStatusBytes("VmHWM"));
      AllRight = AllRight && Config.wcEliminatePerlArr.size() == Entries;
    }
    // Without the reset only the first run shows a peak of its own.
    if (!CanReset) break;
  }
  std::sort(Times.begin(), Times.end());
  std::sort(CpuTimes.begin(), CpuTimes.end());

  static const char *const ShapeNames[] = {"long", "short", "tiny"};
  std::printf("shape=%s\n", ShapeNames[static_cast<int>(Shape)]);
  std::printf("file_bytes=%lld\n", static_cast<long long>(FileBytes));
  std::printf("entries=%d\n", Entries);
  std::printf("runs=%d\n", static_cast<int>(Times.size()));
  std::printf("load_ms=%.3f\n", Times[Times.size() / 2]);
  std::printf("load_cpu_ms=%.3f\n", CpuTimes[CpuTimes.size() / 2]);
  std::printf("base_bytes=%lld\n", Base);
  std::printf("peak_bytes=%lld\n", Peak);
  std::printf("peak_over_base_bytes=%lld\n", Peak - Base);
  std::printf("all_right=%d\n", AllRight ? 1 : 0);
  return AllRight ? 0 : 1;
}
