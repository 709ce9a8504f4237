// The sample service read the way the program reads it: result pages fetched with the
// program's HTTP client and cut apart by the program's own search parser and default rules,
// documents walked page by page with the default text, next-page and page-number patterns,
// and the rules file loaded by the program's rules loader.

#include "tools/sample-service/SampleSite.h"
#include "tools/sample-service/SampleTexts.h"

#include "platform/AnsiCodePage.h"
#include "rules/WenkuPerlConfigFile.h"
#include "search/SearchWenkuThread_Unit1.h"
#include "tests/support/TestUtil.h"
#include "web/CombineUrl.h"
#include "web/HttpClient.h"
#include "web/PerlRegEx.h"

#include <gtest/gtest.h>

#include <QSet>

#include <algorithm>
#include <memory>
#include <mutex>

namespace {

class SampleServiceTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { Service = std::make_unique<TSampleService>(); }
  static void TearDownTestSuite() { Service.reset(); }

  static QString SearchUrl(const QString &AKeyWord, int ABookType, int AOrderBy, int APageIndex) {
    return Service->Url(
        QStringLiteral("/search?word=%1&lm=%2&od=%3&pn=%4").arg(AKeyWord).arg(ABookType).arg(AOrderBy).arg(APageIndex));
  }

  // One result page, fetched and parsed as the search worker does it.
  TWenkuFileArr FetchHits(const QString &AKeyWord, int ABookType, int AOrderBy, int APageIndex,
                          QString *APageText = nullptr) {
    QByteArray Body;
    EXPECT_EQ(Client.Get(SearchUrl(AKeyWord, ABookType, AOrderBy, APageIndex), Body), 200);
    const QString Text = AnsiCodePage::ToUnicode(Body);
    if (APageText) *APageText = Text;
    return ParseSearchPage(Text, Rules, RegEx);
  }

  // Every hit of a search, page after page, until a page without hits.
  TWenkuFileArr FetchAllHits(const QString &AKeyWord, int ABookType, int AOrderBy) {
    TWenkuFileArr All;
    for (int Page = 0; Page < 10; ++Page) {
      const TWenkuFileArr Hits = FetchHits(AKeyWord, ABookType, AOrderBy, Page * 10);
      EXPECT_LE(Hits.size(), 10);
      if (Hits.isEmpty()) break;
      All += Hits;
    }
    return All;
  }

  inline static std::unique_ptr<TSampleService> Service;
  THttpClient Client{5000};
  TPerlRegEx RegEx;
  const TWenkuPerlConfig Rules = DefaultWenkuPerlConfig();
};

qint32 ExpectedFileType(const QString &ATypeTag) {
  const QStringList Tags = {"txt", "doc", "pdf", "ppt", "xls"};
  return static_cast<qint32>(Tags.indexOf(ATypeTag));
}

QString TrimControl(const QString &AText) {
  qsizetype From = 0, To = AText.size();
  while (From < To && AText[From].unicode() <= 0x20) ++From;
  while (To > From && AText[To - 1].unicode() <= 0x20) --To;
  return AText.mid(From, To - From);
}

// The named group's text of the last match, or a null string when the pattern lacks it.
QString NamedGroup(TPerlRegEx &ARegEx, const char *AName) {
  const int Number = ARegEx.NamedGroup(QString::fromLatin1(AName));
  return Number < 0 ? QString() : ARegEx.Group(Number);
}

}  // namespace

// ---- the catalogue

TEST(SampleCatalogue, EveryTypeTagHasEightDocumentsAndOneTypeIsUnknown) {
  QMap<QString, int> PerType;
  for (const TSampleDocument &Document : SampleCatalogue()) ++PerType[Document.TypeTag];
  for (const char *Tag : {"txt", "doc", "pdf", "ppt", "xls"}) {
    SCOPED_TRACE(Tag);
    EXPECT_GE(PerType.value(QString::fromLatin1(Tag)), 8);
  }
  int Unknown = 0;
  for (auto It = PerType.cbegin(); It != PerType.cend(); ++It)
    if (ExpectedFileType(It.key()) < 0) Unknown += It.value();
  EXPECT_EQ(Unknown, 1);
}

TEST(SampleCatalogue, DocumentsHaveTheirPageCountsFromOneToThirty) {
  ASSERT_EQ(SampleCatalogue().size(), SampleTexts::SourceCount);
  int Fewest = 1000, Most = 0;
  QSet<QString> Ids;
  for (int I = 0; I < SampleTexts::SourceCount; ++I) {
    const TSampleDocument &Document = SampleCatalogue()[I];
    SCOPED_TRACE(Document.Title.toStdString());
    // A body too short for the pages it claims would be cut into fewer pages.
    EXPECT_EQ(Document.PageCount, SampleTexts::Sources[I].PageCount);
    EXPECT_EQ(Document.Pages.size(), Document.PageCount);
    Fewest = std::min(Fewest, Document.PageCount);
    Most = std::max(Most, Document.PageCount);
    EXPECT_FALSE(Ids.contains(Document.Id.toLower()));
    Ids.insert(Document.Id.toLower());
    EXPECT_EQ(FindSampleDocument(Document.Id.toUpper()), &Document);
  }
  EXPECT_EQ(Fewest, 1);
  EXPECT_EQ(Most, 30);
  EXPECT_EQ(FindSampleDocument(QStringLiteral("000000000000000000000000")), nullptr);
}

TEST(SampleCatalogue, TextsSurviveCodePage936) {
  // Search pages and saved documents are in code page 936: a character it lacks would come
  // back as "?".
  for (const TSampleDocument &Document : SampleCatalogue()) {
    SCOPED_TRACE(Document.Title.toStdString());
    for (const QString &Text : {Document.Title, Document.Synopsis, Document.PlainText})
      EXPECT_EQ(AnsiCodePage::ToUnicode(AnsiCodePage::FromUnicode(Text)), Text);
  }
}

// ---- search result pages

TEST_F(SampleServiceTest, AKeywordSpreadsOverTwoResultPagesThatTheParserReads) {
  const QString KeyWord = QStringLiteral("笔记");
  const QList<const TSampleDocument *> Expected = TSampleSite::Search(KeyWord, 0, 0);
  ASSERT_GT(Expected.size(), 10);
  ASSERT_LE(Expected.size(), 20);

  EXPECT_EQ(FetchHits(KeyWord, 0, 0, 0).size(), 10);
  EXPECT_EQ(FetchHits(KeyWord, 0, 0, 10).size(), Expected.size() - 10);
  const TWenkuFileArr Hits = FetchAllHits(KeyWord, 0, 0);
  ASSERT_EQ(Hits.size(), Expected.size());
  for (int I = 0; I < Hits.size(); ++I) {
    const TWenkuFile &Hit = Hits[I];
    const TSampleDocument &Document = *Expected[I];
    SCOPED_TRACE(Document.Title.toStdString());
    // Titles and synopses carry the keyword in emphasis tags and entities; cleaned they are
    // the catalogue's plain text.
    EXPECT_EQ(Hit.wfFileId, Document.Id);
    EXPECT_EQ(Hit.wfFileTitle, Document.Title);
    EXPECT_EQ(Hit.wfSynopsis, Document.Synopsis);
    EXPECT_EQ(Hit.wfUpDateTime, Document.UpDateTime);
    EXPECT_EQ(Hit.wfDownCount, QStringLiteral("下载%1次").arg(Document.DownCount));
    EXPECT_EQ(Hit.wfPageCount, QStringLiteral("共%1页").arg(Document.PageCount));
    EXPECT_EQ(Hit.wfFileType, ExpectedFileType(Document.TypeTag));
    EXPECT_TRUE(Hit.wfFileTitle.contains(KeyWord) || Hit.wfSynopsis.contains(KeyWord));
  }
  // The document of unknown type is among them, without a type the program knows.
  EXPECT_TRUE(std::any_of(Hits.cbegin(), Hits.cend(), [](const TWenkuFile &H) { return H.wfFileType == -1; }));
}

TEST_F(SampleServiceTest, TheTypeFilterGivesOnlyDocumentsOfThatType) {
  struct TCase {
    int BookType;
    qint32 FileType;
  };
  const TCase Cases[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 0}};
  for (const TCase &Case : Cases) {
    SCOPED_TRACE(Case.BookType);
    const TWenkuFileArr Hits = FetchAllHits(QString(), Case.BookType, 0);
    EXPECT_GE(Hits.size(), 8);
    for (const TWenkuFile &Hit : Hits) EXPECT_EQ(Hit.wfFileType, Case.FileType) << Hit.wfFileTitle.toStdString();
  }
  // An empty keyword with "all types" finds the whole catalogue, over several pages.
  EXPECT_EQ(FetchAllHits(QString(), 0, 0).size(), SampleCatalogue().size());
}

TEST_F(SampleServiceTest, SortOrdersAreHonoured) {
  const TWenkuFileArr Newest = FetchAllHits(QString(), 0, 1);
  const TWenkuFileArr MostDownloaded = FetchAllHits(QString(), 0, 2);
  ASSERT_EQ(Newest.size(), SampleCatalogue().size());
  ASSERT_EQ(MostDownloaded.size(), SampleCatalogue().size());
  for (int I = 1; I < Newest.size(); ++I) {
    EXPECT_GE(Newest[I - 1].wfUpDateTime, Newest[I].wfUpDateTime);
    EXPECT_GE(FindSampleDocument(MostDownloaded[I - 1].wfFileId)->DownCount,
              FindSampleDocument(MostDownloaded[I].wfFileId)->DownCount);
  }
  // Relevance: documents with the keyword in the title come before those with it only in
  // the synopsis.
  const TWenkuFileArr Relevant = FetchAllHits(QStringLiteral("笔记"), 0, 0);
  bool SynopsisOnlySeen = false;
  for (const TWenkuFile &Hit : Relevant) {
    const bool InTitle = Hit.wfFileTitle.contains(QStringLiteral("笔记"));
    EXPECT_FALSE(InTitle && SynopsisOnlySeen) << Hit.wfFileTitle.toStdString();
    SynopsisOnlySeen = SynopsisOnlySeen || !InTitle;
  }
  EXPECT_TRUE(SynopsisOnlySeen);
}

TEST_F(SampleServiceTest, KeywordsAreDecodedFromTheRequestTarget) {
  struct TCase {
    QString KeyWord;  // as typed; the client sends blanks as %20 and the rest in code page 936
    int Expected;     // hits, or -1: as many as the catalogue search finds
  };
  const TCase Cases[] = {
      {QStringLiteral("读书 笔记"), -1},  // two words, both must occur
      {QStringLiteral("EXCEL"), -1},      // ASCII, letter case ignored
      {QStringLiteral("excel"), -1},
      {QStringLiteral("没有这样的文档"), 0},  // no match: a valid page without hits
      {QStringLiteral("<b>\"x\"</b>"), 0},    // markup in the keyword stays text
  };
  for (const TCase &Case : Cases) {
    SCOPED_TRACE(Case.KeyWord.toStdString());
    const int Expected =
        Case.Expected >= 0 ? Case.Expected : static_cast<int>(TSampleSite::Search(Case.KeyWord, 0, 0).size());
    if (Case.Expected < 0) { EXPECT_GT(Expected, 0); }
    QString Page;
    const TWenkuFileArr Hits = FetchHits(Case.KeyWord, 0, 0, 0, &Page);
    EXPECT_EQ(Hits.size(), std::min(Expected, 10));
    // The result area is there even without hits: the page says how many it found.
    RegEx.SetRegEx(Rules.wcListRangePerl);
    RegEx.SetSubject(Page);
    ASSERT_TRUE(RegEx.Match());
    EXPECT_TRUE(Page.contains(QStringLiteral("的检索结果共%1条").arg(Expected)));
    EXPECT_FALSE(Page.contains(QStringLiteral("<b>\"x\"")));
  }
}

TEST(SampleSiteQuery, ValuesAreUnescapedThenReadAsCodePage936) {
  struct TCase {
    QByteArray Raw;
    QString Expected;
  };
  const TCase Cases[] = {
      {"%B1%CA%BC%C7", QStringLiteral("笔记")},
      {"\xB1\xCA\xBC\xC7", QStringLiteral("笔记")},
      {"a%20b", QStringLiteral("a b")},
      {"C++", QStringLiteral("C++")},
      {"", QString()},
  };
  for (const TCase &Case : Cases) {
    SCOPED_TRACE(Case.Raw.toStdString());
    EXPECT_EQ(TSampleSite::DecodeQueryValue(Case.Raw), Case.Expected);
  }
}

// ---- text pages

TEST_F(SampleServiceTest, EveryDocumentWalksFromItsFirstPageToItsLastWithTheDefaultRules) {
  const QStringList Eliminate = Rules.wcEliminatePerlArr + QStringList{ClosingNote()};
  for (const TSampleDocument &Document : SampleCatalogue()) {
    SCOPED_TRACE(Document.Title.toStdString());
    QString Url = Service->Site().FirstTextPageUrl(Document.Id);
    QString Collected;
    int Expected = 1;
    while (!Url.isEmpty()) {
      QByteArray Body;
      ASSERT_EQ(Client.Get(Url, Body), 200);
      const QString Page = QString::fromUtf8(Body);
      Url.clear();

      if (Expected == 1) {
        // The first page names the document as its hit does, cleaned as hit titles are.
        RegEx.SetRegEx(Rules.wcFileTitlePerl);
        RegEx.SetSubject(Page);
        ASSERT_TRUE(RegEx.Match());
        EXPECT_EQ(CleanPageText(TrimControl(NamedGroup(RegEx, "FileTitle"))), Document.Title);
      }

      RegEx.SetRegEx(Rules.wcPageTextPerl);
      RegEx.SetSubject(Page);
      ASSERT_TRUE(RegEx.Match());
      Collected += CleanPageText(TrimControl(NamedGroup(RegEx, "PageText")));

      RegEx.SetRegEx(Rules.wcPageCountPerl);
      ASSERT_TRUE(RegEx.Match());
      EXPECT_EQ(NamedGroup(RegEx, "PageNum").toInt(), Expected);
      EXPECT_EQ(NamedGroup(RegEx, "PageCount").toInt(), Document.PageCount);

      RegEx.SetRegEx(Rules.wcNextPageUrl);
      if (RegEx.Match()) {
        const QString Link = TrimControl(NamedGroup(RegEx, "NextPageUrl"));
        EXPECT_FALSE(Link.startsWith(QStringLiteral("http")));  // relative, as pages write them
        EXPECT_TRUE(Link.contains(QStringLiteral("&amp;")));
        Url = CombineUrl(Client.CurrentUrl(), Link)
                  .replace(QStringLiteral("&amp;"), QStringLiteral("&"), Qt::CaseInsensitive);
        ++Expected;
      }
    }
    EXPECT_EQ(Expected, Document.PageCount);
    EXPECT_EQ(Collected.contains(BoilerPlateSentence(Document.TypeTag)), Document.BoilerPlate);
    EXPECT_TRUE(Collected.contains(ClosingNote()));

    // With the boiler-plate removed, what the pages gave is the document's text.
    RegEx.SetSubject(Collected);
    for (const QString &Pattern : Eliminate) {
      RegEx.SetRegEx(Pattern);
      RegEx.ReplaceAll(QString());
    }
    EXPECT_EQ(RegEx.Subject(), Document.PlainText);
  }
}

TEST_F(SampleServiceTest, GeneratedDocumentsHaveTheLengthTheirNameAsksFor) {
  QString Url = Service->Url(QStringLiteral("/view/bench-40?uid=u"));
  int Pages = 0;
  QByteArray SeventhPage;
  while (!Url.isEmpty()) {
    QByteArray Body;
    ASSERT_EQ(Client.Get(Url, Body), 200);
    ++Pages;
    if (Pages == 7) SeventhPage = Body;
    const QString Page = QString::fromUtf8(Body);
    RegEx.SetRegEx(Rules.wcPageCountPerl);
    RegEx.SetSubject(Page);
    ASSERT_TRUE(RegEx.Match());
    EXPECT_EQ(NamedGroup(RegEx, "PageNum").toInt(), Pages);
    EXPECT_EQ(NamedGroup(RegEx, "PageCount").toInt(), 40);
    RegEx.SetRegEx(Rules.wcPageTextPerl);
    ASSERT_TRUE(RegEx.Match());
    EXPECT_GT(CleanPageText(TrimControl(NamedGroup(RegEx, "PageText"))).size(), 200);
    RegEx.SetRegEx(Rules.wcNextPageUrl);
    Url = RegEx.Match() ? CombineUrl(Client.CurrentUrl(), NamedGroup(RegEx, "NextPageUrl"))
                              .replace(QStringLiteral("&amp;"), QStringLiteral("&"))
                        : QString();
  }
  EXPECT_EQ(Pages, 40);
  // The same page reads the same on every request.
  QByteArray Again;
  ASSERT_EQ(Client.Get(Service->Url(QStringLiteral("/view/bench-40?uid=u&pn=7")), Again), 200);
  EXPECT_EQ(Again, SeventhPage);
  ASSERT_EQ(Client.Get(Service->Url(QStringLiteral("/view/bench-500?pn=500")), Again), 200);
  EXPECT_TRUE(QString::fromUtf8(Again).contains(QStringLiteral("第500/500页")));
}

// A document cut off after page k: its pages up to k are the catalogue document's, page k still
// links on, and the page after it is not found.
TEST_F(SampleServiceTest, ACutOffDocumentLosesThePagesAfterItsCut) {
  const TSampleDocument *Whole = nullptr;
  for (const TSampleDocument &Document : SampleCatalogue())
    if (Document.PageCount >= 4) {
      Whole = &Document;
      break;
    }
  ASSERT_NE(Whole, nullptr);
  const QString Id = QStringLiteral("cut-2-") + Whole->Id;
  QByteArray Body;
  ASSERT_EQ(Client.Get(Service->Site().FirstTextPageUrl(Id), Body), 200);
  ASSERT_EQ(Client.Get(Service->Url(QStringLiteral("/view/%1?uid=u&pn=2").arg(Id)), Body), 200);
  const QString Page = QString::fromUtf8(Body);
  RegEx.SetRegEx(Rules.wcPageTextPerl);
  RegEx.SetSubject(Page);
  ASSERT_TRUE(RegEx.Match());
  EXPECT_EQ(CleanPageText(TrimControl(NamedGroup(RegEx, "PageText"))), CleanPageText(TrimControl(Whole->Pages[1])));
  RegEx.SetRegEx(Rules.wcNextPageUrl);
  ASSERT_TRUE(RegEx.Match());
  EXPECT_TRUE(NamedGroup(RegEx, "NextPageUrl").contains(Id)) << Page.toStdString();
  try {
    Client.Get(Service->Url(QStringLiteral("/view/%1?uid=u&pn=3").arg(Id)), Body);
    ADD_FAILURE() << "page 3 was there";
  } catch (const EHttpError &Error) { EXPECT_EQ(Error.Status, 404); }
}

TEST_F(SampleServiceTest, UnknownAddressesAreNotFound) {
  const QString Id = SampleCatalogue().first().Id;
  const QString Paths[] = {
      QStringLiteral("/nothing"),
      QStringLiteral("/view/ffffffffffffffffffffffff?pn=1"),
      QStringLiteral("/view/%1?pn=0").arg(Id),
      QStringLiteral("/view/%1?pn=%2").arg(Id).arg(SampleCatalogue().first().PageCount + 1),
      QStringLiteral("/view/bench-0"),
      QStringLiteral("/view/bench-%1").arg(MaxBenchPages + 1),
      QStringLiteral("/view/bench-5?pn=6"),
  };
  for (const QString &Path : Paths) {
    SCOPED_TRACE(Path.toStdString());
    QByteArray Body;
    try {
      Client.Get(Service->Url(Path), Body);
      ADD_FAILURE() << "no error";
    } catch (const EHttpError &Error) {
      EXPECT_EQ(Error.Kind, THttpErrorKind::Status);
      EXPECT_EQ(Error.Status, 404);
    }
  }
}

// ---- the rules file

TEST_F(SampleServiceTest, TheRulesFilePointsTheProgramAtTheService) {
  QByteArray Body;
  ASSERT_EQ(Client.Get(Service->Url(QStringLiteral("/WenkuPerlConfig.txt")), Body), 200);
  EXPECT_TRUE(Body.contains("[Perl]"));
  TTempFolder Folder;
  TWenkuPerlConfig Loaded;
  LoadWenkuPerlConfigFile(Folder.WriteFile(QStringLiteral("Rolay.ini"), Body), Loaded);

  EXPECT_EQ(Loaded.wcSearchUrl,
            Service->Url(QStringLiteral("/search?word=[#KeyWord#]&lm=[#BookType#]&od=[#OrderBy#]&pn=[#PageIndex#]")));
  EXPECT_EQ(Loaded.wcFileTextUrl, Service->Site().FirstTextPageUrl(QStringLiteral("[#FileID#]")));
  EXPECT_TRUE(Loaded.wcFileTextUrl.startsWith(Service->Url(QStringLiteral("/view/[#FileID#]?"))));
  EXPECT_EQ(Loaded.wcListRangePerl, Rules.wcListRangePerl);
  EXPECT_EQ(Loaded.wcFileListPerl, Rules.wcFileListPerl);
  EXPECT_EQ(Loaded.wcPageTextPerl, Rules.wcPageTextPerl);
  EXPECT_EQ(Loaded.wcNextPageUrl, Rules.wcNextPageUrl);
  EXPECT_EQ(Loaded.wcPageCountPerl, Rules.wcPageCountPerl);
  EXPECT_EQ(Loaded.wcFileTitlePerl, Rules.wcFileTitlePerl);
  EXPECT_EQ(Loaded.wcEliminatePerlArr, Rules.wcEliminatePerlArr + QStringList{ClosingNote()});

  // The view address of a hit, pasted into the new-task dialog, gives the document's id.
  const QString Id = SampleCatalogue().last().Id;
  RegEx.SetRegEx(Loaded.wcViewUrlPerl);
  RegEx.SetSubject(QStringLiteral(" ") + Service->Url(QStringLiteral("/view/%1.html").arg(Id)) + QStringLiteral(" "));
  ASSERT_TRUE(RegEx.Match());
  EXPECT_EQ(NamedGroup(RegEx, "ViewUrlFileId"), Id);
  // ... and the view page is there.
  ASSERT_EQ(Client.Get(Service->Url(QStringLiteral("/view/%1.html").arg(Id)), Body), 200);
  EXPECT_TRUE(AnsiCodePage::ToUnicode(Body).contains(SampleCatalogue().last().Title));
}

// ---- the log

TEST(SampleServiceLog, OneLinePerRequestWithTheDecodedKeyword) {
  std::mutex Mutex;
  QList<QByteArray> Lines;
  TSampleService Service(0, [&](const QByteArray &ALine) {
    std::lock_guard Lock(Mutex);
    Lines.append(ALine);
  });
  THttpClient Client(5000);
  QByteArray Body;
  Client.Get(Service.Url(QStringLiteral("/search?word=读书&lm=0&od=0&pn=0")), Body);
  Client.Get(Service.Url(QStringLiteral("/WenkuPerlConfig.txt")), Body);
  EXPECT_THROW(Client.Get(Service.Url(QStringLiteral("/missing")), Body), EHttpError);
  Service.Stop();

  ASSERT_EQ(Lines.size(), 3);
  EXPECT_TRUE(Lines[0].contains("GET /search?word=%B6%C1%CA%E9&lm=0&od=0&pn=0 -> 200"));
  EXPECT_TRUE(QString::fromUtf8(Lines[0]).contains(QStringLiteral("\"读书\"")));
  EXPECT_TRUE(Lines[1].contains("GET /WenkuPerlConfig.txt -> 200"));
  EXPECT_TRUE(Lines[2].contains("GET /missing -> 404"));
}
