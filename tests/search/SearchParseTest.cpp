// The pure parts of a search: filling the address templates, the type tags, cutting a result
// page into hits with the field table and its fallbacks, and the search tag.

#include "tests/search/SearchFixtures.h"

#include "search/SearchWenkuThread_Unit1.h"
#include "web/PerlRegEx.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace SearchFixtures;

TEST(SearchUrl, PlaceholdersAreFilledInOrderIgnoringCase) {
  struct TCase {
    const char *Template;
    QString KeyWord;
    int BookType;
    int OrderBy;
    const char *Expected;
  };
  const TCase Cases[] = {
      {"http://h/search?word=[#KeyWord#]&lm=[#BookType#]&od=[#OrderBy#]&pn=[#PageIndex#]", QStringLiteral("小说"), 2, 0,
       "http://h/search?word=小说&lm=2&od=0&pn=[#PageIndex#]"},
      // letter case of the placeholders does not matter; every occurrence is filled
      {"/s?w=[#keyword#]&w2=[#KEYWORD#]&lm=[#booktype#]&od=[#ORDERBY#]", QStringLiteral("a"), 5, 1,
       "/s?w=a&w2=a&lm=5&od=1"},
      // the keyword goes in first, so placeholders typed into it are filled as well
      {"/s?w=[#KeyWord#]&lm=[#BookType#]", QStringLiteral("x[#BookType#]y[#OrderBy#]"), 3, 2, "/s?w=x3y2&lm=3"},
      // the keyword is taken exactly as typed: blanks, an empty keyword
      {"/s?w=[#KeyWord#]&lm=[#BookType#]", QStringLiteral(" a b "), 0, 0, "/s?w= a b &lm=0"},
      {"/s?w=[#KeyWord#]&lm=[#BookType#]", QString(), 0, 0, "/s?w=&lm=0"},
      // an address without the sort placeholder stays as it was
      {"/s?w=[#KeyWord#]&lm=[#BookType#]&od=0", QStringLiteral("k"), 1, 2, "/s?w=k&lm=1&od=0"},
  };
  for (const TCase &Case : Cases) {
    SCOPED_TRACE(Case.Template);
    EXPECT_EQ(FillSearchUrl(QString::fromUtf8(Case.Template), Case.KeyWord, Case.BookType, Case.OrderBy),
              QString::fromUtf8(Case.Expected));
  }
}

TEST(SearchUrl, PageIndexIsPageTimesTen) {
  EXPECT_EQ(FillPageIndexUrl(QStringLiteral("/s?pn=[#PageIndex#]"), 0), "/s?pn=0");
  EXPECT_EQ(FillPageIndexUrl(QStringLiteral("/s?pn=[#pageindex#]&b=[#PAGEINDEX#]"), 19), "/s?pn=190&b=190");
}

TEST(SearchTypeTag, FirstEqualTagIgnoringAsciiCase) {
  TWenkuPerlConfig Config = SearchRules();
  struct TCase {
    QString Text;
    qint32 Expected;
  };
  const TCase Cases[] = {
      {"txt", 0},
      {"DOC", 1},
      {"PDF", 2},
      {"pPt", 3},
      {"xls", 4},
      {"pdfx", -1},
      {"", -1},
      {"docx", -1},
      // only ASCII letters are folded: a full-width "ｐｄｆ" is another text
      {QStringLiteral("ｐｄｆ"), -1},
  };
  for (const TCase &Case : Cases) {
    SCOPED_TRACE(Case.Text.toStdString());
    EXPECT_EQ(WenkuFileTypeOf(Case.Text, Config), Case.Expected);
  }
  // Tags are tried in the order TXT, DOC, PDF, PPT, XLS: with two equal tags the first wins.
  Config.wcPPTTypeTag = QStringLiteral("TXT");
  EXPECT_EQ(WenkuFileTypeOf(QStringLiteral("txt"), Config), 0);
  Config.wcTXTTypeTag = QStringLiteral("other");
  EXPECT_EQ(WenkuFileTypeOf(QStringLiteral("txt"), Config), 3);
}

TEST(SearchParse, DefaultRulesCutAResultPageIntoHitsInOrder) {
  THitHtml First{QStringLiteral("a1b2c3"), QStringLiteral("红楼梦"), QStringLiteral("PDF")};
  THitHtml Second{QStringLiteral("zz99"), QStringLiteral("Second"), QStringLiteral("doc"), QStringLiteral("2009-01-02"),
                  QStringLiteral("短"),   QStringLiteral("3"),      QStringLiteral("7")};
  THitHtml Third{QStringLiteral("q"), QStringLiteral("Third"), QStringLiteral("rar")};
  TPerlRegEx RegEx;
  const TWenkuFileArr Hits = ParseSearchPage(ResultPage({First, Second, Third}), SearchRules(), RegEx);
  ASSERT_EQ(Hits.size(), 3);
  EXPECT_EQ(Hits[0].wfFileId, "a1b2c3");
  EXPECT_EQ(Hits[0].wfFileTitle, QStringLiteral("红楼梦"));
  EXPECT_EQ(Hits[0].wfFileType, 2);
  EXPECT_EQ(Hits[0].wfUpDateTime, "2011-05-17");
  EXPECT_EQ(Hits[0].wfSynopsis, QStringLiteral("一段简介"));
  EXPECT_EQ(Hits[0].wfDownCount, QStringLiteral("下载12次"));
  EXPECT_EQ(Hits[0].wfPageCount, QStringLiteral("共30页"));
  EXPECT_FALSE(Hits[0].wfStopTask);
  EXPECT_FALSE(Hits[0].wfDownComplete);
  EXPECT_TRUE(Hits[0].wfFileName.isEmpty());
  EXPECT_EQ(Hits[1].wfFileId, "zz99");
  EXPECT_EQ(Hits[1].wfFileType, 1);
  EXPECT_EQ(Hits[1].wfUpDateTime, "2009-01-02");
  EXPECT_EQ(Hits[1].wfDownCount, QStringLiteral("下载3次"));
  EXPECT_EQ(Hits[1].wfPageCount, QStringLiteral("共7页"));
  EXPECT_EQ(Hits[2].wfFileId, "q");
  EXPECT_EQ(Hits[2].wfFileType, -1);
}

// Tags have to be removed before entities are decoded: &lt;b&gt; ends up as the literal text <b>,
// which the other order would strip as a tag. A <br/> becomes a CR LF pair instead of vanishing.
TEST(SearchParse, TitleAndSynopsisAreTrimmedAndCleaned) {
  THitHtml Hit{QStringLiteral("id1"), QStringLiteral(" \t <em>Alpha</em> beta &amp; gamma \r\n ")};
  Hit.Synopsis = QStringLiteral("  one<br/>two &lt;b&gt; ");
  Hit.UpDateTime = QStringLiteral("\t2011-05-17 ");
  Hit.DownCount = QStringLiteral(" 5 ");
  TPerlRegEx RegEx;
  const TWenkuFileArr Hits = ParseSearchPage(ResultPage({Hit}), SearchRules(), RegEx);
  ASSERT_EQ(Hits.size(), 1);
  EXPECT_EQ(Hits[0].wfFileTitle, "Alpha beta & gamma");
  EXPECT_EQ(Hits[0].wfSynopsis, "one\r\ntwo <b>");
  EXPECT_EQ(Hits[0].wfUpDateTime, "2011-05-17");
  // The blanks around the 5 must go before the wording is put round it; trimming the finished text
  // would leave them inside.
  EXPECT_EQ(Hits[0].wfDownCount, QStringLiteral("下载5次"));
}

// QString::trimmed would not do here: it strips U+3000 as a space and leaves control characters
// such as U+0001. In the id literal, the escape \x01 ends only because "i" is not a hex digit; an
// id starting with a to f would be swallowed into it.
TEST(SearchParse, TrimRemovesControlsAndBlanksOnlyNotOtherSpaces) {
  // Characters up to U+0020 go; an ideographic space (U+3000) is text and stays.
  THitHtml Hit{QStringLiteral("\x01id\x1f"), QStringLiteral("　T　")};
  TPerlRegEx RegEx;
  const TWenkuFileArr Hits = ParseSearchPage(ResultPage({Hit}), SearchRules(), RegEx);
  ASSERT_EQ(Hits.size(), 1);
  EXPECT_EQ(Hits[0].wfFileId, "id");
  EXPECT_EQ(Hits[0].wfFileTitle, QStringLiteral("　T　"));
}

// Fields whose group the pattern lacks take their fallbacks; a group that is there but
// captured nothing gives empty text.
TEST(SearchParse, FieldFallbacks) {
  struct TCase {
    const char *Name;
    QString FileList;
    QString Title, Id, DownCount, PageCount, Synopsis, UpDateTime;
    qint32 Type;
  };
  const QString Area = QStringLiteral("<li id=\"k1\" t=\"xls\" d=\"\" p=\"4\">Name</li>");
  const TCase Cases[] = {
      {"only an id group", QStringLiteral(R"re(<li id="(?<FileId>\w*)"[\S\s]*</li>)re"), QString(), "k1",
       QStringLiteral("下载0次"), QStringLiteral("共0页"), QString(), QString(), -1},
      {"all groups, an empty download count",
       QStringLiteral(R"re(<li id="(?<FileId>\w*)" t="(?<FileType>\w*)" d="(?<DownCount>\d*)")re"
                      R"re( p="(?<PageCount>\d*)">(?<FileTitle>[\S\s]*)</li>)re"),
       "Name", "k1", QStringLiteral("下载次"), QStringLiteral("共4页"), QString(), QString(), 4},
      {"groups that took no part in the match",
       QStringLiteral(R"re(<li id="(?<FileId>\w*)"(?<Synopsis>X)?(?<UpDateTime>Y)?(?<PageCount>Z)?[\S\s]*</li>)re"),
       QString(), "k1", QStringLiteral("下载0次"), QStringLiteral("共页"), QString(), QString(), -1},
      {"group names are case-sensitive", QStringLiteral(R"re(<li id="(?<fileid>\w*)"[\S\s]*>(?<filetitle>\w*)</li>)re"),
       QString(), QString(), QStringLiteral("下载0次"), QStringLiteral("共0页"), QString(), QString(), -1},
  };
  for (const TCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TWenkuPerlConfig Config = SearchRules();
    Config.wcListRangePerl = QStringLiteral(R"re(<ul>([\S\s]*)</ul>)re");
    Config.wcFileListPerl = Case.FileList;
    TPerlRegEx RegEx;
    const TWenkuFileArr Hits =
        ParseSearchPage(QStringLiteral("<ul>") + Area + Area + QStringLiteral("</ul>"), Config, RegEx);
    ASSERT_EQ(Hits.size(), 2);
    for (const TWenkuFile &Hit : Hits) {
      EXPECT_EQ(Hit.wfFileTitle, Case.Title);
      EXPECT_EQ(Hit.wfFileId, Case.Id);
      EXPECT_EQ(Hit.wfFileType, Case.Type);
      EXPECT_EQ(Hit.wfDownCount, Case.DownCount);
      EXPECT_EQ(Hit.wfPageCount, Case.PageCount);
      EXPECT_EQ(Hit.wfSynopsis, Case.Synopsis);
      EXPECT_EQ(Hit.wfUpDateTime, Case.UpDateTime);
    }
  }
}

TEST(SearchParse, PageWithoutResultAreaOrHitsGivesNothing) {
  // One RegEx object serves all three calls, so nothing left from an earlier parse may affect the
  // next.
  TPerlRegEx RegEx;
  EXPECT_TRUE(ParseSearchPage(QStringLiteral("<html>没有结果</html>"), SearchRules(), RegEx).isEmpty());
  EXPECT_TRUE(ParseSearchPage(ResultPage({}), SearchRules(), RegEx).isEmpty());
  // The result area is group 1 of the range pattern: hits outside it are not read.
  TWenkuPerlConfig Config = SearchRules();
  Config.wcListRangePerl = QStringLiteral(R"re(<div class="hd">([\S\s]*)</div>)re");
  EXPECT_TRUE(ParseSearchPage(ResultPage({THitHtml{"a", "b"}}), Config, RegEx).isEmpty());
}

// A bad pattern must throw and not look like a page without hits. The worker relies on the
// difference: it retries a page whose parsing failed, but asks only once for a page that has no
// result area.
TEST(SearchParse, BrokenPatternsRaise) {
  TPerlRegEx RegEx;
  TWenkuPerlConfig Config = SearchRules();
  Config.wcFileListPerl = QStringLiteral("(?<FileId>[unclosed");
  EXPECT_THROW(ParseSearchPage(ResultPage({THitHtml{"a", "b"}}), Config, RegEx), EPerlRegExError);
  // The rules are reset so that the range pattern is the only fault in the second half. An empty
  // range pattern is an error too; it does not mean the whole page.
  Config = SearchRules();
  Config.wcListRangePerl = QString();
  EXPECT_THROW(ParseSearchPage(ResultPage({THitHtml{"a", "b"}}), Config, RegEx), EPerlRegExError);
}

// Each search carries such a tag and compares it with CurrentSearchTag to learn whether a newer
// search has replaced it, so two equal tags would let a stale search add its rows.
TEST(SearchTag, NewGuidStringIsBracedUpperCaseAndNew) {
  const QString A = NewGuidString();
  const QString B = NewGuidString();
  static const QRegularExpression Form(
      QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"));
  EXPECT_TRUE(Form.match(A).hasMatch()) << A.toStdString();
  EXPECT_TRUE(Form.match(B).hasMatch()) << B.toStdString();
  EXPECT_NE(A, B);
}
