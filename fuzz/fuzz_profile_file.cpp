// Profile files as the program reads and writes them: the input's bytes are a Rolay.ini and a
// Config.ini on disk.
//
// Checked for every input:
// - loading the rule set from it never fails; every rule is at most 2047 characters and holds
//   no NUL; the elimination list holds no empty entry;
// - each read of a key gives at most 2047 characters without a NUL, in any letter case of the
//   names; a key of a section the file lacks gives its default (trailing blanks dropped); a
//   snapshot of the file answers each read as the file on disk does;
// - the three settings the main window saves into Config.ini read back as written, and saving
//   them changes nothing that the rule set reads from the same file.

#include "FuzzCheck.h"

#include "platform/ProfileFile.h"
#include "rules/WenkuPerlConfigFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

constexpr qsizetype MaxValue = 2047;

// In memory where the system offers it: saving a profile file syncs it to the disk, which
// would otherwise dominate each run.
const QTemporaryDir &Folder() {
  static const QString Base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
  static const QTemporaryDir Dir(Base + QStringLiteral("/pagelift-fuzz-XXXXXX"));
  FUZZ_CHECK(Dir.isValid(), "a temporary folder for the files");
  return Dir;
}

void WriteFile(const QString &APath, const QByteArray &ABytes) {
  QFile File(APath);
  FUZZ_CHECK(File.open(QIODevice::WriteOnly | QIODevice::Truncate), "the file can be written");
  FUZZ_CHECK(File.write(ABytes) == ABytes.size(), "the file is written whole");
}

void CheckValue(const QString &AValue) {
  FUZZ_CHECK(AValue.size() <= MaxValue, "a value is at most 2047 characters");
  FUZZ_CHECK(!AValue.contains(QChar(0)), "a value holds no NUL");
}

bool SameRules(const TWenkuPerlConfig &A, const TWenkuPerlConfig &B) {
  return A.wcTXTTypeTag == B.wcTXTTypeTag && A.wcDOCTypeTag == B.wcDOCTypeTag && A.wcPDFTypeTag == B.wcPDFTypeTag &&
         A.wcPPTTypeTag == B.wcPPTTypeTag && A.wcXLSTypeTag == B.wcXLSTypeTag && A.wcSearchUrl == B.wcSearchUrl &&
         A.wcViewUrlPerl == B.wcViewUrlPerl && A.wcListRangePerl == B.wcListRangePerl &&
         A.wcFileListPerl == B.wcFileListPerl && A.wcFileTextUrl == B.wcFileTextUrl &&
         A.wcPageTextPerl == B.wcPageTextPerl && A.wcNextPageUrl == B.wcNextPageUrl &&
         A.wcPageCountPerl == B.wcPageCountPerl && A.wcFileTitlePerl == B.wcFileTitlePerl &&
         A.wcEliminatePerlArr == B.wcEliminatePerlArr;
}

void CheckRules(const TWenkuPerlConfig &AConfig) {
  for (const QString *Rule :
       {&AConfig.wcTXTTypeTag, &AConfig.wcDOCTypeTag, &AConfig.wcPDFTypeTag, &AConfig.wcPPTTypeTag,
        &AConfig.wcXLSTypeTag, &AConfig.wcSearchUrl, &AConfig.wcViewUrlPerl, &AConfig.wcListRangePerl,
        &AConfig.wcFileListPerl, &AConfig.wcFileTextUrl, &AConfig.wcPageTextPerl, &AConfig.wcNextPageUrl,
        &AConfig.wcPageCountPerl, &AConfig.wcFileTitlePerl})
    CheckValue(*Rule);
  for (const QString &Pattern : AConfig.wcEliminatePerlArr) {
    CheckValue(Pattern);
    FUZZ_CHECK(!Pattern.isEmpty(), "the elimination list holds no empty pattern");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize) {
  const QByteArray Bytes = FuzzInput::Bytes(AData, ASize);
  const QString RulesPath = Folder().filePath(QStringLiteral("Rolay.ini"));
  const QString ConfigPath = Folder().filePath(QStringLiteral("Config.ini"));
  WriteFile(RulesPath, Bytes);
  WriteFile(ConfigPath, Bytes);

  try {
    // The rule set, as the main window loads it.
    TWenkuPerlConfig Rules;
    LoadWenkuPerlConfigFile(RulesPath, Rules);
    CheckRules(Rules);

    // Single reads.
    const TProfileFile File(RulesPath);
    const QString Default = QStringLiteral("(default)  ");
    for (const QString &Key :
         {QStringLiteral("SearchUrl"), QStringLiteral("EliminatePerl2"), QStringLiteral(""), QStringLiteral("=")}) {
      const QString Value = File.ReadString(QStringLiteral("Perl"), Key, Default);
      CheckValue(Value);
      FUZZ_CHECK(Value == File.ReadString(QStringLiteral("perl"), Key, Default),
                 "section names match without regard to letter case");
      FUZZ_CHECK(Value == File.ReadString(QStringLiteral("Perl"), Key.toLower(), Default),
                 "key names match without regard to letter case");
    }
    // A snapshot of the file answers every read as the file on disk does.
    TProfileFile Snapshot(RulesPath);
    Snapshot.TakeSnapshot();
    for (const QString &Section : {QStringLiteral("Perl"), QStringLiteral("perl"), QStringLiteral(" Config "),
                                   QStringLiteral(""), QStringLiteral("NoSuchSection")}) {
      for (const QString &Key : {QStringLiteral("SearchUrl"), QStringLiteral("eliminateperl1"),
                                 QStringLiteral("EliminatePerl2"), QStringLiteral("DownloadPath"),
                                 QStringLiteral("SearchPageCount"), QStringLiteral(""), QStringLiteral("=")}) {
        FUZZ_CHECK(Snapshot.ReadString(Section, Key, Default) == File.ReadString(Section, Key, Default),
                   "a snapshot reads a key as the file does");
        FUZZ_CHECK(Snapshot.ReadInteger(Section, Key, -7) == File.ReadInteger(Section, Key, -7),
                   "a snapshot reads an integer as the file does");
      }
    }

    const QString Missing = QStringLiteral("NoSuchSection\u4E00");
    if (!Bytes.contains("NoSuchSection"))
      FUZZ_CHECK(File.ReadString(Missing, QStringLiteral("SearchUrl"), Default) == QStringLiteral("(default)"),
                 "a missing section gives the default without its trailing blanks");
    (void)File.ReadInteger(QStringLiteral("Config"), QStringLiteral("SearchPageCount"), 5);
    (void)File.ReadBool(QStringLiteral("Config"), QStringLiteral("AddTaskShowDownPanel"), true);

    // The main window's saving of its settings into Config.ini.
    TProfileFile Config(ConfigPath);
    TWenkuPerlConfig RulesBefore;
    LoadWenkuPerlConfigFile(ConfigPath, RulesBefore);
    const QString Path = QStringLiteral("/home/user/\u4E0B\u8F7D x/");
    Config.WriteString(QStringLiteral("Config"), QStringLiteral("DownloadPath"), Path);
    Config.WriteInteger(QStringLiteral("Config"), QStringLiteral("SearchPageCount"), 15);
    Config.WriteBool(QStringLiteral("Config"), QStringLiteral("AddTaskShowDownPanel"), false);
    FUZZ_CHECK(Config.ReadString(QStringLiteral("Config"), QStringLiteral("DownloadPath"), QString()) == Path,
               "the download folder reads back as saved");
    FUZZ_CHECK(Config.ReadInteger(QStringLiteral("Config"), QStringLiteral("SearchPageCount"), 0) == 15,
               "the page count reads back as saved");
    FUZZ_CHECK(Config.ReadBool(QStringLiteral("Config"), QStringLiteral("AddTaskShowDownPanel"), true) == false,
               "the switch reads back as saved");
    TWenkuPerlConfig RulesAfter;
    LoadWenkuPerlConfigFile(ConfigPath, RulesAfter);
    FUZZ_CHECK(SameRules(RulesBefore, RulesAfter), "saving the settings changes nothing of the [Perl] section");
  } catch (const EProfileWriteError &) {
    FUZZ_CHECK(false, "a file in a writable folder can be written");
  } catch (...) { FUZZ_CHECK(false, "reading and writing profile files let an exception out"); }
  return 0;
}
