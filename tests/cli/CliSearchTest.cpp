// The search command: the hits of the result pages as lines of text or JSON, the type and the
// order in the address, the page count, and the rules refreshed before the search.
#include "CliFixture.h"

#include "cli/CliInterrupt.h"
#include "cli/CliSearch.h"
#include "platform/ProfileFile.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUrlQuery>

#include <csignal>

namespace {

// The line a hit of the sample catalogue gives: title, type, pages, downloads, date, id.
QString ExpectedLine(const TSampleDocument &ADocument) {
  static const QStringList Known{"txt", "doc", "pdf", "ppt", "xls"};
  const QString Type = Known.contains(ADocument.TypeTag) ? ADocument.TypeTag : QStringLiteral("-");
  return QStringList{
      ADocument.Title,      Type,        QString::number(ADocument.PageCount), QString::number(ADocument.DownCount),
      ADocument.UpDateTime, ADocument.Id}
      .join(QLatin1Char('\t'));
}

QStringList ExpectedLines(const QString &AKeyWord, int ABookType, int AOrderBy, int ACount) {
  QStringList Lines;
  for (const TSampleDocument *Document : TSampleSite::Search(AKeyWord, ABookType, AOrderBy).mid(0, ACount))
    Lines << ExpectedLine(*Document);
  return Lines;
}

QString QueryValue(const QByteArray &ATarget, const QString &AKey) {
  return QUrlQuery(QUrl(QString::fromLatin1(ATarget)).query()).queryItemValue(AKey);
}

}  // namespace

TEST_F(TCliTest, SearchPrintsTheHitsOfEveryResultPageInOrder) {
  // The empty keyword finds the whole catalogue: more than two pages of ten.
  ASSERT_GT(TSampleSite::Search(QString(), 0, 0).size(), 20);
  EXPECT_EQ(Run({"search", "", "--pages", "2", "--offline"}), 0) << FErr.toStdString();
  EXPECT_EQ(OutLines(), ExpectedLines(QString(), 0, 0, 20));
  EXPECT_TRUE(FErr.isEmpty()) << FErr.toStdString();
  const QList<QByteArray> Asked = Targets();
  ASSERT_EQ(Asked.size(), 2);
  EXPECT_EQ(QueryValue(Asked[0], "pn"), "0");
  EXPECT_EQ(QueryValue(Asked[1], "pn"), "10");
}

TEST_F(TCliTest, SearchKeywordInChineseGoesOutInTheCodePageAndFindsItsHits) {
  const QString KeyWord = QStringLiteral("笔记");
  const QStringList Expected = ExpectedLines(KeyWord, 0, 0, 10);
  ASSERT_FALSE(Expected.isEmpty());
  EXPECT_EQ(Run({"search", KeyWord, "--pages", "1", "--offline"}), 0) << FErr.toStdString();
  EXPECT_EQ(OutLines(), Expected);
}

struct TFilterCase {
  const char *Name;
  QStringList Options;
  int BookType;  // lm
  int OrderBy;   // od
};
void PrintTo(const TFilterCase &ACase, std::ostream *AOut) { *AOut << ACase.Name; }

class TCliFilterTest : public TCliTest, public ::testing::WithParamInterface<TFilterCase> {};

TEST_P(TCliFilterTest, TypeAndOrderAreTheWindowsCodesInTheAddress) {
  const TFilterCase &Case = GetParam();
  EXPECT_EQ(Run(QStringList{"search", "", "--pages", "1", "--offline"} + Case.Options), 0) << FErr.toStdString();
  ASSERT_EQ(Targets().size(), 1);
  EXPECT_EQ(QueryValue(Targets()[0], "lm"), QString::number(Case.BookType));
  EXPECT_EQ(QueryValue(Targets()[0], "od"), QString::number(Case.OrderBy));
  EXPECT_EQ(OutLines(), ExpectedLines(QString(), Case.BookType, Case.OrderBy, 10));
}

INSTANTIATE_TEST_SUITE_P(
    Filters, TCliFilterTest,
    ::testing::Values(TFilterCase{"defaults", {}, 0, 0}, TFilterCase{"all", {"--type", "all"}, 0, 0},
                      TFilterCase{"txt", {"--type", "txt"}, 5, 0}, TFilterCase{"doc", {"--type", "doc"}, 1, 0},
                      TFilterCase{"pdf", {"--type", "pdf"}, 2, 0}, TFilterCase{"ppt", {"--type", "ppt"}, 3, 0},
                      TFilterCase{"xls", {"--type", "xls"}, 4, 0},
                      TFilterCase{"relevance", {"--order", "relevance"}, 0, 0},
                      TFilterCase{"downloads", {"--order", "downloads"}, 0, 2},
                      TFilterCase{"newest", {"--order", "newest", "--type", "pdf"}, 2, 1}),
    [](const ::testing::TestParamInfo<TFilterCase> &AInfo) { return std::string(AInfo.param.Name); });

TEST_F(TCliTest, SearchJsonGivesOneObjectPerHitWithNumbersAsNumbers) {
  const QList<const TSampleDocument *> Documents = TSampleSite::Search(QString(), 0, 0).mid(0, 10);
  EXPECT_EQ(Run({"search", "", "--pages", "1", "--json", "--offline"}), 0) << FErr.toStdString();
  const QStringList Lines = OutLines();
  ASSERT_EQ(Lines.size(), Documents.size());
  for (int I = 0; I < Lines.size(); ++I) {
    QJsonParseError Error;
    const QJsonDocument Json = QJsonDocument::fromJson(Lines[I].toUtf8(), &Error);
    ASSERT_EQ(Error.error, QJsonParseError::NoError) << Lines[I].toStdString();
    const QJsonObject Hit = Json.object();
    const TSampleDocument &Document = *Documents[I];
    EXPECT_EQ(Hit.value("title").toString(), Document.Title);
    EXPECT_EQ(Hit.value("id").toString(), Document.Id);
    EXPECT_EQ(Hit.value("date").toString(), Document.UpDateTime);
    EXPECT_EQ(Hit.value("synopsis").toString(), Document.Synopsis);
    ASSERT_TRUE(Hit.value("pages").isDouble());
    EXPECT_EQ(Hit.value("pages").toInt(), Document.PageCount);
    ASSERT_TRUE(Hit.value("downloads").isDouble());
    EXPECT_EQ(Hit.value("downloads").toInt(), Document.DownCount);
    EXPECT_EQ(ExpectedLine(Document).section('\t', 1, 1), Hit.value("type").toString());
  }
}

TEST(CliSearchLines, FieldsStayOnOneLineAndInTheirColumns) {
  TWenkuFile Hit;
  Hit.wfFileTitle = QStringLiteral("两行\r\n标题\t带制表符");
  Hit.wfFileType = -1;
  Hit.wfPageCount = QStringLiteral("共12页");
  Hit.wfDownCount = QStringLiteral("下载3次");
  Hit.wfUpDateTime = QStringLiteral("2012-03-15");
  Hit.wfFileId = QStringLiteral("abc");
  EXPECT_EQ(CliSearch::HitLine(Hit), QStringLiteral("两行  标题 带制表符\t-\t12\t3\t2012-03-15\tabc"));
  // A count the page did not give as a number stays text.
  Hit.wfPageCount = QStringLiteral("共?页");
  const QJsonObject Json = QJsonDocument::fromJson(CliSearch::HitJson(Hit)).object();
  EXPECT_EQ(Json.value("pages").toString(), "?");
  EXPECT_EQ(Json.value("downloads").toInt(), 3);
  EXPECT_EQ(Json.value("title").toString(), Hit.wfFileTitle);
}

TEST_F(TCliTest, SearchWithoutHitsEndsWithStatusOne) {
  EXPECT_EQ(Run({"search", "zzz-nothing-like-this", "--pages", "1", "--offline"}), 1);
  EXPECT_TRUE(FOut.isEmpty());
  EXPECT_EQ(ErrLines(), QStringList{"pagelift-cli: no hits for \"zzz-nothing-like-this\""});
}

TEST_F(TCliTest, ASearchWhosePagesFailSaysWhyAndEndsWithStatusOne) {
  FService.SetHandler([](const TFakeRequest &) { return TFakeResponse::WithStatus(404); });
  EXPECT_EQ(Run({"search", "笔记", "--pages", "1", "--offline"}), 1);
  EXPECT_TRUE(FOut.isEmpty());
  EXPECT_EQ(ErrLines(), QStringList{"pagelift-cli: search for \"笔记\" failed: 状态 404"});
}

TEST_F(TCliTest, SearchReadsItsPageCountFromTheWindowsSettings) {
  FExe.WriteFile(QStringLiteral("Config.ini"), "[Config]\r\nSearchPageCount=3\r\n");
  EXPECT_EQ(Run({"search", "", "--offline"}), 0) << FErr.toStdString();
  EXPECT_EQ(Targets().size(), 3);
  EXPECT_EQ(OutLines().size(), 30);
}

TEST_F(TCliTest, RulesAreRefreshedBeforeTheSearchUnlessOffline) {
  // No rules file at all: only the refresh can tell the command where the service is.
  ASSERT_TRUE(QFile::remove(FExe.FilePath(QStringLiteral("Rolay.ini"))));
  EXPECT_EQ(Run({"search", "", "--pages", "1"}), 0) << FErr.toStdString();
  ASSERT_EQ(Targets().size(), 2);
  EXPECT_EQ(Targets()[0], "/WenkuPerlConfig.txt");
  EXPECT_EQ(OutLines(), ExpectedLines(QString(), 0, 0, 10));
  EXPECT_EQ(FExe.ReadFile(QStringLiteral("Rolay.ini")), FSite->RulesFile());

  EXPECT_EQ(Run({"search", "", "--pages", "1", "--offline"}), 0);
  EXPECT_EQ(Targets().size(), 3);
  EXPECT_NE(Targets()[2], "/WenkuPerlConfig.txt");
}

TEST_F(TCliTest, CtrlCStopsTheRefreshOrTheSearchWithTheSignalsStatus) {
  TCliInterrupt Interrupt;
  FInterrupt = &Interrupt;
  // Every answer comes late: the command is still waiting when the signal comes.
  FService.SetHandler([this](const TFakeRequest &ARequest) {
    TFakeResponse Response = FSite->Answer(ARequest).Response;
    Response.StallBeforeMs = 5000;
    return Response;
  });
  QTimer::singleShot(200, &Interrupt, [&Interrupt] { Interrupt.Raise(SIGINT); });
  EXPECT_EQ(Run({"search", "", "--pages", "1"}), 128 + SIGINT);
  EXPECT_EQ(Targets(), QList<QByteArray>{"/WenkuPerlConfig.txt"});
  EXPECT_EQ(ErrLines(), QStringList{"pagelift-cli: interrupted while the rules were refreshed; nothing was saved"});
  EXPECT_EQ(FExe.ReadFile(QStringLiteral("Rolay.ini")), FSite->RulesFile());

  TCliInterrupt Again;
  FInterrupt = &Again;
  QTimer::singleShot(200, &Again, [&Again] { Again.Raise(SIGTERM); });
  EXPECT_EQ(Run({"search", "", "--pages", "3", "--offline"}), 128 + SIGTERM);
  EXPECT_EQ(Targets().size(), 2);
  EXPECT_TRUE(FOut.isEmpty());
  EXPECT_EQ(ErrLines(), QStringList{"pagelift-cli: interrupted after 0 hits"});
}
