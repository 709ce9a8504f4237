// The get command: documents saved under the window's names with the unique-name rule, view
// addresses read with the rules' pattern, the exit statuses, the limit of downloads at once,
// and every kind of bad input refused before anything is fetched.
#include "CliFixture.h"

#include "platform/AnsiCodePage.h"
#include "platform/DurableFiles.h"

#include <QFile>

#include <QFileInfo>

#include <chrono>
#include <thread>

namespace {

// Catalogue documents of more than one page.
QStringList SomeIds(int ACount) {
  QStringList Ids;
  for (const TSampleDocument &Document : SampleCatalogue())
    if (Document.PageCount > 1 && Ids.size() < ACount) Ids << Document.Id;
  return Ids;
}

}  // namespace

TEST_F(TCliTest, GetSavesEachDocumentUnderTheWindowsNameAndPrintsItsPath) {
  const QStringList Ids = SomeIds(2);
  ASSERT_EQ(Ids.size(), 2);
  const QString Folder = FWork.Path() + QStringLiteral("/");
  EXPECT_EQ(Run(QStringList{"get"} + Ids + QStringList{"-o", FWork.Path(), "--offline"}), 0) << FErr.toStdString();

  // Each under the title its first page gives, the stand-in name of its start given back.
  QStringList Printed = OutLines();
  Printed.sort();
  EXPECT_EQ(Printed, Sorted({Folder + SavedName(Ids[0]), Folder + SavedName(Ids[1])}));
  EXPECT_EQ(Sorted(Entries(FWork.Path())), Sorted({SavedName(Ids[0]), SavedName(Ids[1])}));
  for (const QString &Path : Printed) EXPECT_GT(QFileInfo(Path).size(), 0);
  EXPECT_EQ(ErrLines().constLast(), "pagelift-cli: saved 2 of 2 documents");
  // Progress, one plain line per change, as standard error is no terminal here: the start
  // under the stand-in name, the title once the first page gives it, the pages under the title.
  const QString Title = FindSampleDocument(Ids[0])->Title;
  EXPECT_TRUE(ErrLines().contains(Ids[0] + ": starting, to be saved as 新建任务.txt") ||
              ErrLines().contains(Ids[0] + ": starting, to be saved as 新建任务(1).txt"))
      << FErr.toStdString();
  EXPECT_TRUE(ErrLines().contains(Ids[0] + ": title " + Title + ", to be saved as " + SavedName(Ids[0])))
      << FErr.toStdString();
  EXPECT_TRUE(ErrLines().contains(Ids[0] + ": page 1/" + QString::number(FindSampleDocument(Ids[0])->PageCount) +
                                  " of " + SavedName(Ids[0])))
      << FErr.toStdString();
}

TEST_F(TCliTest, GetPassesOverFilesThatAreThereAndLeavesThemAlone) {
  // The stand-in name a task starts under, and the name its title gives, are both taken.
  const QString Id = SomeIds(1).constFirst();
  const QString Stem = SavedName(Id).chopped(4);
  FWork.WriteFile(QStringLiteral("新建任务.txt"), "older");
  FWork.WriteFile(SavedName(Id), "older by title");
  EXPECT_EQ(Run({"get", Id, "-o", FWork.Path(), "--offline"}), 0) << FErr.toStdString();
  EXPECT_EQ(OutLines(), QStringList{FWork.FilePath(Stem + QStringLiteral("(1).txt"))});
  EXPECT_EQ(FWork.ReadFile(QStringLiteral("新建任务.txt")), "older");
  EXPECT_EQ(FWork.ReadFile(SavedName(Id)), "older by title");
  EXPECT_EQ(Sorted(Entries(FWork.Path())),
            Sorted({SavedName(Id), Stem + QStringLiteral("(1).txt"), QStringLiteral("新建任务.txt")}));
}

// With an empty title rule, a document keeps the stand-in title and its name.
TEST_F(TCliTest, GetWithoutATitleRuleSavesUnderTheStandInName) {
  WriteRulesWithoutTitleRule();
  const QString Id = SomeIds(1).constFirst();
  EXPECT_EQ(Run({"get", Id, "-o", FWork.Path(), "--offline"}), 0) << FErr.toStdString();
  EXPECT_EQ(OutLines(), QStringList{FWork.FilePath(QStringLiteral("新建任务.txt"))});
  EXPECT_FALSE(FErr.contains(": title ")) << FErr.toStdString();
}

// A first page that gives the title but not its text: the title's line names the file, and no
// second "starting" line repeats it before the failure.
TEST_F(TCliTest, GetTellsTheTitleOnceWhenTheFirstPageThenFails) {
  FExe.WriteFile(QStringLiteral("Rolay.local.ini"), "[Perl]\r\nPageTextPerl=<div class=\"gone\">(?<PageText>x)\r\n");
  const QString Id = SomeIds(1).constFirst();
  EXPECT_EQ(Run({"get", Id, "-o", FWork.Path(), "--offline"}), 1) << FErr.toStdString();
  const QStringList Lines = ErrLines();
  const QString Title = FindSampleDocument(Id)->Title;
  EXPECT_EQ(Lines.mid(0, 3), QStringList({Id + ": starting, to be saved as 新建任务.txt",
                                          Id + ": title " + Title + ", to be saved as " + SavedName(Id),
                                          Id + ": failed: 页面与规则不符（PageTextPerl）"}))
      << FErr.toStdString();
}

TEST_F(TCliTest, GetTakesViewAddressesAndIdsEachOnce) {
  const QStringList Ids = SomeIds(2);
  const QString Address = FService.Url(QStringLiteral("/view/%1.html").arg(Ids[0]));
  EXPECT_EQ(Run({"get", Address, Ids[1], Ids[0].toUpper(), "-o", FWork.Path(), "--offline"}), 0) << FErr.toStdString();
  EXPECT_EQ(OutLines().size(), 2);
  EXPECT_EQ(ErrLines().constLast(), "pagelift-cli: saved 2 of 2 documents");
  // The view page itself is never fetched; each document's text pages once.
  for (const QByteArray &Target : Targets()) EXPECT_FALSE(Target.endsWith(".html")) << Target.toStdString();
}

TEST_F(TCliTest, GetSavesIntoTheWindowsDownloadFolderByDefault) {
  const QString Id = SomeIds(1).constFirst();
  EXPECT_EQ(Run({"get", Id, "--offline"}), 0) << FErr.toStdString();
  EXPECT_EQ(OutLines(), QStringList{FExe.FilePath(QStringLiteral("Download/") + SavedName(Id))});

  FExe.WriteFile(QStringLiteral("Config.ini"), "[Config]\r\nDownloadPath=" + FWork.FilePath("docs").toUtf8() + "\r\n");
  EXPECT_EQ(Run({"get", Id, "--offline"}), 0) << FErr.toStdString();
  EXPECT_EQ(OutLines(), QStringList{FWork.FilePath(QStringLiteral("docs/") + SavedName(Id))});
}

TEST_F(TCliTest, EncodingChoosesTheSavedBytesAndTheSettingsGiveTheDefault) {
  const QString Id = SomeIds(1).constFirst();
  const auto Saved = [this, &Id](const QString &AFolder) {
    QFile File(FWork.FilePath(AFolder + QStringLiteral("/") + SavedName(Id)));
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
  };
  ASSERT_EQ(Run({"get", Id, "-o", FWork.FilePath("gbk"), "--encoding", "gbk", "--offline"}), 0) << FErr.toStdString();
  ASSERT_EQ(Run({"get", Id, "-o", FWork.FilePath("utf8"), "--encoding", "UTF-8", "--offline"}), 0)
      << FErr.toStdString();
  const QByteArray Gbk = Saved("gbk"), Utf8 = Saved("utf8");
  ASSERT_FALSE(Gbk.isEmpty());
  // The same text in both; UTF-8 without a byte-order mark, with the same CR LF line ends.
  EXPECT_NE(Gbk, Utf8);
  EXPECT_EQ(Utf8, AnsiCodePage::ToUnicode(Gbk).toUtf8());
  EXPECT_FALSE(Utf8.startsWith("\xEF\xBB\xBF"));
  EXPECT_EQ(Utf8.count("\r\n"), Gbk.count("\r\n"));

  // Without the option, the settings' encoding; the option wins over it.
  FExe.WriteFile(QStringLiteral("Config.ini"), "[Config]\r\nSaveEncoding=UTF-8\r\n");
  ASSERT_EQ(Run({"get", Id, "-o", FWork.FilePath("setting"), "--offline"}), 0) << FErr.toStdString();
  EXPECT_EQ(Saved("setting"), Utf8);
  ASSERT_EQ(Run({"get", Id, "-o", FWork.FilePath("option"), "--encoding", "GBK", "--offline"}), 0)
      << FErr.toStdString();
  EXPECT_EQ(Saved("option"), Gbk);
}

TEST_F(TCliTest, AFailedDocumentGivesStatusOneAndTheOthersAreSaved) {
  const QString Id = SomeIds(1).constFirst();
  EXPECT_EQ(Run({"get", Id, "ffffffffffffffffffffffff", "-o", FWork.Path(), "--offline"}), 1);
  EXPECT_EQ(OutLines().size(), 1);
  EXPECT_EQ(Entries(FWork.Path()), QStringList{SavedName(Id)});
  // The reason of its last attempt, as the window's tooltip words it: the service has no such page.
  EXPECT_TRUE(ErrLines().contains("ffffffffffffffffffffffff: failed: 状态 404")) << FErr.toStdString();
  EXPECT_EQ(ErrLines().constLast(), "pagelift-cli: saved 1 of 2 documents; failed: ffffffffffffffffffffffff");
}

TEST_F(TCliTest, JobsLimitsTheDownloadsThatRunAtOnce) {
  std::atomic<int> Running{0};
  std::atomic<int> Most{0};
  FService.SetHandler([this, &Running, &Most](const TFakeRequest &ARequest) {
    TSampleSite::TAnswer Answer = FSite->Answer(ARequest);
    if (Answer.TextPage) {
      const int Now = ++Running;
      for (int Seen = Most.load(); Now > Seen && !Most.compare_exchange_weak(Seen, Now);) {}
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      --Running;
    }
    return Answer.Response;
  });
  EXPECT_EQ(Run(QStringList{"get"} + SomeIds(3) + QStringList{"-o", FWork.Path(), "-j", "1", "--offline"}), 0);
  EXPECT_EQ(Most.load(), 1);
  EXPECT_EQ(OutLines().size(), 3);

  Most = 0;
  EXPECT_EQ(Run(QStringList{"get"} + SomeIds(3) + QStringList{"-o", FWork.FilePath("all"), "-j", "3", "--offline"}), 0);
  EXPECT_GT(Most.load(), 1);
}

// ---------------------------------------------------------------------------------------------
// Bad input: one line on standard error, status 2, and not one request.

struct TBadInput {
  const char *Name;
  QStringList Arguments;  // "@" stands for a document id, "%" for the work folder
  const char *Says;       // a piece of the one line
};
void PrintTo(const TBadInput &ACase, std::ostream *AOut) { *AOut << ACase.Name; }

class TCliBadInputTest : public TCliTest, public ::testing::WithParamInterface<TBadInput> {};

TEST_P(TCliBadInputTest, IsRefusedInOneLineBeforeAnythingIsFetched) {
  FWork.WriteFile(QStringLiteral("a-file"), "x");
  QStringList Arguments;
  for (QString Argument : GetParam().Arguments)
    Arguments << Argument.replace(u'@', SomeIds(1).constFirst()).replace(u'%', FWork.Path());
  // Without --offline: the rules refresh too would be a request.
  EXPECT_EQ(Run(Arguments), 2);
  EXPECT_TRUE(FOut.isEmpty()) << FOut.toStdString();
  const QStringList Lines = ErrLines();
  ASSERT_EQ(Lines.size(), 1) << FErr.toStdString();
  EXPECT_TRUE(Lines[0].startsWith("pagelift-cli: ")) << Lines[0].toStdString();
  EXPECT_TRUE(Lines[0].contains(QString::fromUtf8(GetParam().Says))) << Lines[0].toStdString();
  EXPECT_EQ(FService.RequestCount(), 0);
  EXPECT_EQ(Entries(FWork.Path()), QStringList{"a-file"});
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, TCliBadInputTest,
    ::testing::Values(
        TBadInput{"NoCommand", {}, "no command"},
        TBadInput{"UnknownCommand", {"fetch", "@"}, "unknown command \"fetch\""},
        TBadInput{"UnknownOption", {"get", "@", "--fast"}, "fast"},
        TBadInput{"MissingValue", {"search", "x", "--type"}, "--type"},
        TBadInput{"NoKeyword", {"search"}, "one keyword"},
        TBadInput{"TwoKeywords", {"search", "a", "b"}, "one keyword"},
        TBadInput{"UnknownType", {"search", "x", "--type", "rtf"}, "--type takes one of all, txt, doc, pdf, ppt, xls"},
        TBadInput{"UnknownOrder", {"search", "x", "--order", "size"}, "--order takes one of"},
        TBadInput{"NoPages", {"search", "x", "--pages", "0"}, "--pages"},
        TBadInput{"PagesNotANumber", {"search", "x", "--pages", "5x"}, "--pages"},
        TBadInput{"OutputForSearch", {"search", "x", "-o", "%"}, "-o is an option of get"},
        TBadInput{"JsonForGet", {"get", "@", "--json"}, "--json is an option of search"},
        TBadInput{"NothingToGet", {"get"}, "at least one"},
        TBadInput{"AddressOfAnotherSite",
                  {"get", "http://example.invalid/view/abc.html"},
                  "neither a document id nor a view address"},
        TBadInput{"NotAnId", {"get", "@", "a/b"}, "\"a/b\""}, TBadInput{"NoJobs", {"get", "@", "-j", "0"}, "-j takes"},
        TBadInput{"TooManyJobs", {"get", "@", "-j", "11"}, "from 1 to 10"},
        TBadInput{
            "UnknownEncoding", {"get", "@", "--encoding", "latin1"}, "--encoding takes GBK or UTF-8, not \"latin1\""},
        TBadInput{"EncodingForSearch", {"search", "x", "--encoding", "UTF-8"}, "--encoding is an option of get"},
        TBadInput{"FolderThatTakesNoFile", {"get", "@", "-o", "/proc"}, "cannot write into the folder /proc/"},
        TBadInput{"FolderThatIsAFile", {"get", "@", "-o", "%/a-file"}, "cannot make the folder"},
        TBadInput{"FolderBelowAFile", {"get", "@", "-o", "%/a-file/sub"}, "cannot make the folder"},
        TBadInput{"TwoKeywordsToCheck", {"check", "a", "b"}, "one keyword at most"},
        TBadInput{"EmptyIdToCheck", {"check", "--id", ""}, "--id wants a document id"},
        TBadInput{"IdForSearch", {"search", "x", "--id", "abc"}, "--id is an option of check"},
        TBadInput{"OutputForCheck", {"check", "-o", "%"}, "-o is no option of check"},
        TBadInput{"InitLocalForCheck", {"check", "--init-local"}, "--init-local is an option of rules"},
        TBadInput{"ArgumentToRules", {"rules", "x"}, "rules takes no arguments"}),
    [](const ::testing::TestParamInfo<TBadInput> &AInfo) { return std::string(AInfo.param.Name); });

TEST_F(TCliTest, HelpAndVersionFetchNothing) {
  EXPECT_EQ(Run({"--help"}), 0);
  EXPECT_TRUE(FOut.startsWith("Usage: pagelift-cli")) << FOut.toStdString();
  EXPECT_TRUE(FOut.contains("get ID-OR-VIEW-ADDRESS..."));
  EXPECT_EQ(Run({"get", "x", "-h"}), 0);
  EXPECT_TRUE(FOut.startsWith("Usage: pagelift-cli"));
  EXPECT_EQ(Run({"--version"}), 0);
  EXPECT_TRUE(FOut.startsWith("pagelift-cli ")) << FOut.toStdString();
  EXPECT_TRUE(FErr.isEmpty());
  EXPECT_EQ(FService.RequestCount(), 0);
}

// A document whose third page keeps failing is saved as far as it went and reported
// incomplete on its line; the status is 1. The same get, once the page comes again, goes on
// from it.
TEST_F(TCliTest, GetReportsAnIncompleteDocumentAndGoesOnFromItNextTime) {
  const QString Id = QStringLiteral("bench-5");
  std::atomic<bool> Failing{true};
  FService.SetHandler([this, &Failing](const TFakeRequest &ARequest) {
    if (Failing && ARequest.Target.startsWith("/view/bench-5?") && ARequest.Target.endsWith("&pn=3"))
      return TFakeResponse::WithStatus(503);
    return FSite->Answer(ARequest).Response;
  });
  EXPECT_EQ(Run({"get", Id, "-o", FWork.Path(), "--offline"}), 1) << FErr.toStdString();
  // The first walk began at page 1 and took the document's title.
  const QString Saved = FWork.FilePath(SavedName(Id));
  EXPECT_TRUE(OutLines().isEmpty()) << "an incomplete document is no saved one";
  EXPECT_TRUE(ErrLines().contains(Id + ": incomplete, page 3 failed: 状态 503; what was read is saved as " + Saved))
      << FErr.toStdString();
  EXPECT_EQ(ErrLines().constLast(), "pagelift-cli: saved 0 of 1 documents; incomplete: bench-5");
  EXPECT_GT(QFileInfo(Saved).size(), 0);
  EXPECT_EQ(Sorted(Entries(FWork.Path())), Sorted({".pagelift-bench-5.resume", SavedName(Id)}));

  Failing = false;
  const qsizetype Mark = Targets().size();
  EXPECT_EQ(Run({"get", Id, "-o", FWork.Path(), "--offline"}), 0) << FErr.toStdString();
  // The walk goes on at page 3 and never reads page 1 again, so the new task keeps its stand-in
  // title and name.
  EXPECT_TRUE(ErrLines().contains(Id + ": resuming at page 3 of 5, to be saved as 新建任务.txt")) << FErr.toStdString();
  QList<QByteArray> Sent = Targets().mid(Mark);
  ASSERT_EQ(Sent.size(), 3);
  EXPECT_TRUE(Sent.at(0).endsWith("&pn=3"));
  EXPECT_TRUE(Sent.at(2).endsWith("&pn=5"));
  // The incomplete file is not this run's own and stays.
  EXPECT_EQ(OutLines(), QStringList{FWork.FilePath(QStringLiteral("新建任务.txt"))});
  EXPECT_FALSE(FErr.contains(": title ")) << FErr.toStdString();
  EXPECT_EQ(Sorted(Entries(FWork.Path())), Sorted({SavedName(Id), QStringLiteral("新建任务.txt")}));
}
