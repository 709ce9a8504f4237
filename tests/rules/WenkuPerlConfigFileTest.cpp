// The rule set: its built-in defaults and the loading of the rules file Rolay.ini.

#include "rules/WenkuPerlConfigFile.h"

#include "web/PerlRegEx.h"

#include "BuildSettings.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// Checks the rule set in three ways: the built-in defaults against literal copies, the loader
// against rules files written as exact bytes, and the default patterns against sample pages. The
// loading tests share a fixture that writes Rolay.ini in a temporary folder, and they start from a
// record full of stale values, so a field the loader fails to set shows up. A load gives a text
// rule the file's value or its default and leaves the search page count as it was. Host names come
// from the build settings, so the expected addresses follow the build.
const QString WebHost = QStringLiteral(PAGELIFT_WEB_HOST);
const QString MobileHost = QStringLiteral(PAGELIFT_MOBILE_HOST);

// The default of EliminatePerl1, its Chinese written as code points.
const QString DefaultEliminate = QString::fromUtf16(
    u"(TXT|DOC|PDF|PPT|XLS)\u6587\u6863\u53EF\u80FD\u5728WAP\u7AEF\u6D4F\u89C8\u4F53\u9A8C"
    u"\u4E0D\u4F73\u3002\u5EFA\u8BAE\u60A8\u4F18\u5148\u9009\u62E9TXT\uFF0C\u6216\u4E0B\u8F7D"
    u"\u6E90\u6587\u4EF6\u5230\u672C\u673A\u67E5\u770B\u3002");

TEST(WenkuPerlConfigFile, DefaultsAreExactlyTheBuiltInRules) {
  const TWenkuPerlConfig D = DefaultWenkuPerlConfig();
  EXPECT_EQ(D.wcTXTTypeTag, "txt");
  EXPECT_EQ(D.wcDOCTypeTag, "doc");
  EXPECT_EQ(D.wcPDFTypeTag, "pdf");
  EXPECT_EQ(D.wcPPTTypeTag, "ppt");
  EXPECT_EQ(D.wcXLSTypeTag, "xls");
  EXPECT_EQ(D.wcSearchUrl,
            "http://" + WebHost + "/search?word=[#KeyWord#]&lm=[#BookType#]&od=[#OrderBy#]&pn=[#PageIndex#]");
  EXPECT_EQ(D.wcViewUrlPerl, "http://" + WebHost + R"(/view/(?<ViewUrlFileId>[\S\s]*)\.html)");
  EXPECT_EQ(D.wcListRangePerl, QString::fromUtf16(u"\u5173\u4E8E\"[\\S\\s]*\"\u7684\u68C0\u7D22\u7ED3\u679C\u5171"
                                                  u"\\d*\u6761,\u5F53\u524D\u9875\u663E\u793A([\\S\\s]*)$"));
  EXPECT_EQ(D.wcFileListPerl,
            QString::fromUtf16(u"<span title=\"(?<FileType>[\\S\\s]*)\"[\\S\\s]*<a href=\"[\\S\\s]*view/"
                               u"(?<FileId>[\\S\\s]*)\\.html\"[\\S\\s]*target=\"_blank\">(?<FileTitle>[\\S\\s]*)"
                               u"</a>[\\S\\s]*<span class=\"ml12 gray\">(?<UpDateTime>[\\S\\s]*)</span>"
                               u"[\\S\\s]*<p class=\"summary\">(?<Synopsis>[\\S\\s]*)</p>[\\S\\s]*\u4E0B\u8F7D: "
                               u"(?<DownCount>[\\S\\s]*)\u6B21<b>[\\S\\s]*\u5171(?<PageCount>[\\S\\s]*)\u9875"));
  EXPECT_EQ(D.wcSearchPageCount, 0);
  EXPECT_EQ(D.wcFileTextUrl, "http://" + MobileHost +
                                 "/view/[#FileID#]?ssid=&from=&bd_page_type=1&uid=" + PAGELIFT_VISITOR_ID +
                                 "&pu=sl@1,pw@4500,sz@224_220,pd@1,fz@2,lp@0,tpl@color,&st=1&wk=ix&md=ip_8");
  EXPECT_EQ(D.wcPageTextPerl, R"(<div class="ptb45 bgcolor1">(?<PageText>[\S\s]*)<a name="page">)");
  EXPECT_EQ(D.wcNextPageUrl,
            QString::fromUtf16(u"<a accesskey=\"6\" href=\"(?<NextPageUrl>[\\S\\s]*)\">\u4E0B\u9875</a>"));
  EXPECT_EQ(D.wcPageCountPerl,
            QString::fromUtf16(u"<a name=\"page\">[\\S\\s]*\u7B2C(?<PageNum>\\d*)/(?<PageCount>\\d*)\u9875"));
  EXPECT_EQ(D.wcFileTitlePerl, R"(<title(?:\s[^>]*)?>(?<FileTitle>[\S\s]*)(?:\s+-\s+(?:(?!\s+-\s)[^<])*)?</title>)");
  EXPECT_EQ(D.wcEliminatePerlArr, QStringList{DefaultEliminate});
}

// Full-width and ASCII punctuation look alike on screen but do not match each other in a pattern,
// so the marks are checked by code point.
TEST(WenkuPerlConfigFile, DefaultsUseTheRightPunctuation) {
  const TWenkuPerlConfig D = DefaultWenkuPerlConfig();
  const QString &Eliminate = D.wcEliminatePerlArr.first();
  EXPECT_EQ(Eliminate.count(QChar(0xFF0C)), 1);  // full-width comma
  EXPECT_EQ(Eliminate.count(QChar(0x3002)), 2);  // ideographic full stop
  EXPECT_FALSE(Eliminate.contains(u','));
  // The first full stop comes directly after the character U+4F73, with no blank between them.
  EXPECT_EQ(Eliminate.indexOf(QChar(0x3002)), Eliminate.indexOf(QString::fromUtf16(u"\u4F73")) + 1);

  // Here the colon and the blank are ASCII, and the group for the download count opens right after
  // them.
  EXPECT_TRUE(D.wcFileListPerl.contains(QString::fromUtf16(u"\u4E0B\u8F7D\u003A\u0020(")));
  EXPECT_EQ(D.wcListRangePerl.count(u'"'), 2);
  EXPECT_EQ(D.wcListRangePerl.count(u','), 1);
  EXPECT_FALSE(D.wcListRangePerl.contains(QChar(0xFF0C)));
  EXPECT_TRUE(D.wcViewUrlPerl.startsWith("http://" + WebHost + "/view/"));  // dots as they are

  // The visitor identifier: wk, an underscore, ten digits, an underscore, three digits.
  const QString Visitor = QStringLiteral(PAGELIFT_VISITOR_ID);
  EXPECT_TRUE(QRegularExpression(R"(^wk_\d{10}_\d{3}$)").match(Visitor).hasMatch()) << Visitor.toStdString();
}

TEST(WenkuPerlConfigFile, RemoteAddressNamesTheRulesHost) {
  // Plain http unless the build's rules host names its scheme.
  const QString Host = QStringLiteral(PAGELIFT_RULES_HOST);
  EXPECT_EQ(RemoteWenkuPerlConfigUrl(),
            (Host.contains(QLatin1String("://")) ? Host : QStringLiteral("http://") + Host) +
                QStringLiteral("/WenkuPerlConfig.txt"));
}

// A rules file in a temporary folder, written as exact bytes.
class RulesFile : public ::testing::Test {
protected:
  // The name is the same on each call, so a second Write in one test replaces the first file; the
  // reload test relies on this. File is closed on return, so the bytes are on hand when the loader
  // opens it.
  QString Write(const QByteArray &ABytes) {
    const QString Name = FDir.filePath(QStringLiteral("Rolay.ini"));
    QFile File(Name);
    EXPECT_TRUE(File.open(QIODevice::WriteOnly | QIODevice::Truncate));
    File.write(ABytes);
    return Name;
  }
  // The folder "none" is never created, so this name stays missing even after Write has run.
  QString Missing() const { return FDir.filePath(QStringLiteral("none/Rolay.ini")); }

  // A record whose every field differs from what any load gives.
  static TWenkuPerlConfig Stale() {
    TWenkuPerlConfig C;
    for (QString *F : {&C.wcTXTTypeTag, &C.wcDOCTypeTag, &C.wcPDFTypeTag, &C.wcPPTTypeTag, &C.wcXLSTypeTag,
                       &C.wcSearchUrl, &C.wcViewUrlPerl, &C.wcListRangePerl, &C.wcFileListPerl, &C.wcFileTextUrl,
                       &C.wcPageTextPerl, &C.wcNextPageUrl, &C.wcPageCountPerl, &C.wcFileTitlePerl})
      *F = QStringLiteral("stale");
    C.wcSearchPageCount = 17;
    C.wcEliminatePerlArr = {QStringLiteral("stale1"), QStringLiteral("stale2")};
    return C;
  }

  QTemporaryDir FDir;
};

void ExpectDefaultStrings(const TWenkuPerlConfig &AConfig) {
  const TWenkuPerlConfig D = DefaultWenkuPerlConfig();
  EXPECT_EQ(AConfig.wcTXTTypeTag, D.wcTXTTypeTag);
  EXPECT_EQ(AConfig.wcDOCTypeTag, D.wcDOCTypeTag);
  EXPECT_EQ(AConfig.wcPDFTypeTag, D.wcPDFTypeTag);
  EXPECT_EQ(AConfig.wcPPTTypeTag, D.wcPPTTypeTag);
  EXPECT_EQ(AConfig.wcXLSTypeTag, D.wcXLSTypeTag);
  EXPECT_EQ(AConfig.wcSearchUrl, D.wcSearchUrl);
  EXPECT_EQ(AConfig.wcViewUrlPerl, D.wcViewUrlPerl);
  EXPECT_EQ(AConfig.wcListRangePerl, D.wcListRangePerl);
  EXPECT_EQ(AConfig.wcFileListPerl, D.wcFileListPerl);
  EXPECT_EQ(AConfig.wcFileTextUrl, D.wcFileTextUrl);
  EXPECT_EQ(AConfig.wcPageTextPerl, D.wcPageTextPerl);
  EXPECT_EQ(AConfig.wcNextPageUrl, D.wcNextPageUrl);
  EXPECT_EQ(AConfig.wcPageCountPerl, D.wcPageCountPerl);
  EXPECT_EQ(AConfig.wcFileTitlePerl, D.wcFileTitlePerl);
}

TEST_F(RulesFile, MissingFileOrSectionGivesTheDefaultsAndKeepsTheCount) {
  // Both names are made before the loop starts. The second file exists but has its keys under
  // another section, which must count the same as having no file.
  for (const QString &Name : {Missing(), Write("[Other]\r\nSearchUrl=x\r\nEliminatePerl1=y\r\n")}) {
    SCOPED_TRACE(Name.toStdString());
    TWenkuPerlConfig Config = Stale();
    LoadWenkuPerlConfigFile(Name, Config);
    ExpectDefaultStrings(Config);
    EXPECT_EQ(Config.wcEliminatePerlArr, QStringList{DefaultEliminate});
    EXPECT_EQ(Config.wcSearchPageCount, 17);
  }
}

struct TEliminateCase {
  const char *Name;
  QByteArray File;
  QStringList Expected;
};

// Lets googletest print a failing row by name instead of as raw bytes.
void PrintTo(const TEliminateCase &ACase, std::ostream *AOut) { *AOut << ACase.Name; }

// RulesFile already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class EliminateList : public RulesFile, public ::testing::WithParamInterface<TEliminateCase> {};

TEST_P(EliminateList, RunsToTheFirstMissingOrEmptyKey) {
  TWenkuPerlConfig Config = Stale();
  LoadWenkuPerlConfigFile(Write(GetParam().File), Config);
  EXPECT_EQ(Config.wcEliminatePerlArr, GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EliminateList,
    ::testing::Values(
        TEliminateCase{
            "OneTwoThree", "[Perl]\r\nEliminatePerl1=a\r\nEliminatePerl2=b\r\nEliminatePerl3=c\r\n", {"a", "b", "c"}},
        TEliminateCase{"KeysOutOfOrderInTheFile",
                       "[Perl]\r\nEliminatePerl3=c\r\nEliminatePerl1=a\r\nEliminatePerl2=b\r\n",
                       {"a", "b", "c"}},
        TEliminateCase{"OneAndThreeWithoutTwo", "[Perl]\r\nEliminatePerl1=a\r\nEliminatePerl3=c\r\n", {"a"}},
        TEliminateCase{
            "TwoEmptyEndsTheList", "[Perl]\r\nEliminatePerl1=a\r\nEliminatePerl2=\r\nEliminatePerl3=c\r\n", {"a"}},
        TEliminateCase{
            "OneMissingTwoPresent", "[Perl]\r\nEliminatePerl2=b\r\nEliminatePerl3=c\r\n", {DefaultEliminate, "b", "c"}},
        TEliminateCase{"OneEmpty", "[Perl]\r\nEliminatePerl1=\r\nEliminatePerl2=b\r\nEliminatePerl3=c\r\n", {}},
        TEliminateCase{"OneOnlyBlanks", "[Perl]\r\nEliminatePerl1=   \r\nEliminatePerl2=b\r\n", {}},
        TEliminateCase{"SmallLetterKeys", "[perl]\r\neliminateperl1=a\r\nELIMINATEPERL2=b\r\n", {"a", "b"}},
        TEliminateCase{"TenAndMore",
                       "[Perl]\nEliminatePerl1=1\nEliminatePerl2=2\nEliminatePerl3=3\n"
                       "EliminatePerl4=4\nEliminatePerl5=5\nEliminatePerl6=6\nEliminatePerl7=7\n"
                       "EliminatePerl8=8\nEliminatePerl9=9\nEliminatePerl10=10\nEliminatePerl11=11\n",
                       {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}}),
    [](const ::testing::TestParamInfo<TEliminateCase> &AInfo) { return std::string(AInfo.param.Name); });

TEST_F(RulesFile, KeysInAnyLetterCaseReplaceTheirRulesAndOthersKeepDefaults) {
  TWenkuPerlConfig Config = Stale();
  LoadWenkuPerlConfigFile(Write("; rules\r\n[pERL]\r\ntxttypetag=TEXT\r\nSEARCHURL=http://h/s?q=[#KeyWord#]\r\n"
                                "PageTextPerl=\r\nListRangePerl=  \"<ul>([\\S\\s]*)</ul>\"  \r\nUnknownKey=x\r\n"),
                          Config);
  const TWenkuPerlConfig D = DefaultWenkuPerlConfig();
  EXPECT_EQ(Config.wcTXTTypeTag, "TEXT");
  EXPECT_EQ(Config.wcSearchUrl, "http://h/s?q=[#KeyWord#]");
  EXPECT_EQ(Config.wcPageTextPerl, "");                        // present but empty: empty, not the default
  EXPECT_EQ(Config.wcListRangePerl, R"(<ul>([\S\s]*)</ul>)");  // blanks, quotes dropped
  EXPECT_EQ(Config.wcDOCTypeTag, D.wcDOCTypeTag);
  EXPECT_EQ(Config.wcFileListPerl, D.wcFileListPerl);
  EXPECT_EQ(Config.wcNextPageUrl, D.wcNextPageUrl);
  EXPECT_EQ(Config.wcEliminatePerlArr, QStringList{DefaultEliminate});
  EXPECT_EQ(Config.wcSearchPageCount, 17);
}

// The title rule is read like the other rules: missing, the default; present and empty, empty
// (no title is read then); otherwise the file's value.
TEST_F(RulesFile, TheTitleRuleIsReadLikeTheOthers) {
  const struct {
    const char *Name;
    QByteArray File;
    QString Expected;
  } Cases[] = {
      {"Missing", "[Perl]\r\nPageTextPerl=x\r\n", DefaultWenkuPerlConfig().wcFileTitlePerl},
      {"Empty", "[Perl]\r\nFileTitlePerl=\r\n", QString()},
      {"OnlyBlanks", "[Perl]\r\nFileTitlePerl=   \r\n", QString()},
      {"Value", "[Perl]\r\nfiletitleperl=<h3>(?<FileTitle>[\\S\\s]*)</h3>\r\n",
       QStringLiteral(R"(<h3>(?<FileTitle>[\S\s]*)</h3>)")},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TWenkuPerlConfig Config = Stale();
    LoadWenkuPerlConfigFile(Write(Case.File), Config);
    EXPECT_EQ(Config.wcFileTitlePerl, Case.Expected);
  }
}

// What the built-in title rule reads from a first text page: the <title> without the site's
// name that the service's mobile pages and the sample service's pages put after " - ".
TEST(WenkuPerlConfigFile, DefaultTitleRuleReadsTheTitleWithoutTheSiteName) {
  const struct {
    const char *Name;
    QString Page;
    bool Matches;
    QString Title;  // the group's text
  } Cases[] = {
      {"SamplePage",
       QStringLiteral("<meta name=\"viewport\" content=\"width=device-width\">\n<title>城南旧巷读书笔记 - "
                      "样例文库手机版</title>\n</head>\n<body>\n<h3 class=\"doc-title\">城南旧巷读书笔记</h3>"),
       true, QStringLiteral("城南旧巷读书笔记")},
      {"MobilePage",
       QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>2012年工作总结 - 百度文库"
                      "</title></head><body><div class=\"ptb45 bgcolor1\">x<a name=\"page\">"),
       true, QStringLiteral("2012年工作总结")},
      {"DashesInTheTitleStay", QStringLiteral("<title>上 - 中 - 下 - 百度文库</title>"), true,
       QStringLiteral("上 - 中 - 下")},
      {"HyphenInAWordStays", QStringLiteral("<title>e-mail 写作 - Site-Name</title>"), true,
       QStringLiteral("e-mail 写作")},
      {"NoSiteName", QStringLiteral("<title>只有标题</title>"), true, QStringLiteral("只有标题")},
      {"TagInCapitalsWithAttribute", QStringLiteral("<TITLE lang=\"zh\">标题 - 站</TITLE>"), true,
       QStringLiteral("标题")},
      {"OverLines", QStringLiteral("<title>\r\n  第一行\n第二行 -\n站名\r\n</title>"), true,
       QStringLiteral("\r\n  第一行\n第二行")},
      {"Entities", QStringLiteral("<title>A &amp; B &lt;1&gt; - 站</title>"), true,
       QStringLiteral("A &amp; B &lt;1&gt;")},
      {"OnlyTheSiteName", QStringLiteral("<title> - 样例文库手机版</title>"), true, QString()},
      {"EmptyTitle", QStringLiteral("<title></title>"), true, QString()},
      {"TheFirstTitleOfThePage", QStringLiteral("<title>一 - 站</title><svg><title>二</title></svg>"), true,
       QStringLiteral("一")},
      {"NoTitle", QStringLiteral("<h3 class=\"doc-title\">标题</h3>"), false, QString()},
      {"UnclosedTitle", QStringLiteral("<title>标题 - 站"), false, QString()},
  };
  TPerlRegEx RegEx;
  RegEx.SetRegEx(DefaultWenkuPerlConfig().wcFileTitlePerl);
  const int Group = RegEx.NamedGroup(QStringLiteral("FileTitle"));
  ASSERT_GE(Group, 1);
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    RegEx.SetSubject(Case.Page);
    ASSERT_EQ(RegEx.Match(), Case.Matches);
    if (Case.Matches) { EXPECT_EQ(RegEx.Group(Group), Case.Title); }
  }
}

TEST_F(RulesFile, Utf16LittleEndianFileIsReadAsUtf16) {
  const QString Text = QString::fromUtf16(
      u"[Perl]\r\nNextPageUrl=<a href=\"(?<NextPageUrl>[\\S\\s]*)\">\u4E0B\u9875</a>\r\n"
      u"EliminatePerl1=\u6587\u6863\uFF0C\u3002\r\n");
  QByteArray Bytes("\xFF\xFE");
  for (QChar C : Text) {
    Bytes.append(char(C.unicode() & 0xFF));
    Bytes.append(char(C.unicode() >> 8));
  }
  TWenkuPerlConfig Config = Stale();
  LoadWenkuPerlConfigFile(Write(Bytes), Config);
  EXPECT_EQ(Config.wcNextPageUrl, QString::fromUtf16(u"<a href=\"(?<NextPageUrl>[\\S\\s]*)\">\u4E0B\u9875</a>"));
  EXPECT_EQ(Config.wcEliminatePerlArr, QStringList{QString::fromUtf16(u"\u6587\u6863\uFF0C\u3002")});
}

TEST_F(RulesFile, CodePage936FileWithChineseIsDecoded) {
  // "下页", "第一页" and "文档" in code page 936.
  TWenkuPerlConfig Config = Stale();
  // There is no byte order mark, so the bytes are read as code page 936, two to each Chinese
  // character: CF C2 becomes U+4E0B. The quotes inside the first value stay, because they do not
  // enclose all of it.
  LoadWenkuPerlConfigFile(Write("[Perl]\r\nNextPageUrl=href=\"([\\S\\s]*)\">\xcf\xc2\xd2\xb3\r\n"
                                "PageCountPerl=\xb5\xda\xd2\xbb\xd2\xb3\r\n"
                                "EliminatePerl1=\xce\xc4\xb5\xb5\r\n"),
                          Config);
  EXPECT_EQ(Config.wcNextPageUrl, QString::fromUtf16(u"href=\"([\\S\\s]*)\">\u4E0B\u9875"));
  EXPECT_EQ(Config.wcPageCountPerl, QString::fromUtf16(u"\u7B2C\u4E00\u9875"));
  EXPECT_EQ(Config.wcEliminatePerlArr, QStringList{QString::fromUtf16(u"\u6587\u6863")});
}

TEST_F(RulesFile, OverLongValueIsCutTo2047Characters) {
  QByteArray Long(3000, 'x');
  for (int I = 0; I < Long.size(); I += 100) Long[I] = char('0' + (I / 100) % 10);
  TWenkuPerlConfig Config = Stale();
  LoadWenkuPerlConfigFile(Write("[Perl]\r\nFileListPerl=" + Long + "\r\nEliminatePerl1=" + Long + "\r\n"), Config);
  EXPECT_EQ(Config.wcFileListPerl, QString::fromLatin1(Long.left(2047)));
  EXPECT_EQ(Config.wcEliminatePerlArr, QStringList{QString::fromLatin1(Long.left(2047))});
}

TEST_F(RulesFile, ReloadReplacesEveryValueOfTheEarlierLoad) {
  TWenkuPerlConfig Config = Stale();
  LoadWenkuPerlConfigFile(Write("[Perl]\r\nSearchUrl=first\r\nEliminatePerl1=a\r\n"
                                "EliminatePerl2=b\r\nEliminatePerl3=c\r\n"),
                          Config);
  ASSERT_EQ(Config.wcSearchUrl, "first");
  ASSERT_EQ(Config.wcEliminatePerlArr.size(), 3);
  // Stands for a count set between two loads; it must outlast the second one.
  Config.wcSearchPageCount = 10;

  // The second file names neither SearchUrl nor keys 2 and 3. The address must fall back to the
  // default instead of staying "first", and the list must shrink from three entries to one.
  LoadWenkuPerlConfigFile(Write("[Perl]\r\nEliminatePerl1=z\r\n"), Config);
  EXPECT_EQ(Config.wcSearchUrl, DefaultWenkuPerlConfig().wcSearchUrl);
  EXPECT_EQ(Config.wcEliminatePerlArr, QStringList{"z"});
  EXPECT_EQ(Config.wcSearchPageCount, 10);
}

// The defaults cut apart pages in the markup the service serves.
TEST(WenkuPerlConfigFile, DefaultPatternsCutApartTheServicePages) {
  const TWenkuPerlConfig D = DefaultWenkuPerlConfig();
  TPerlRegEx RegEx;

  RegEx.SetRegEx(D.wcViewUrlPerl);
  RegEx.SetSubject("http://" + WebHost + "/view/3f2a9c01b.html");
  ASSERT_TRUE(RegEx.Match());
  EXPECT_EQ(RegEx.Group(RegEx.NamedGroup("ViewUrlFileId")), "3f2a9c01b");

  const QString Hit = QString::fromUtf16(
      u"<div class=\"hit\"><span title=\"pdf\" class=\"ic\"></span>\r\n"
      u"<a href=\"http://example/view/ab12.html\" class=\"t\" target=\"_blank\">\u6587<em>\u6863</em></a>\r\n"
      u"<span class=\"ml12 gray\">2012-03-04</span>\r\n<p class=\"summary\">\u6458\u8981</p>\r\n"
      u"<span>\u4E0B\u8F7D: 15\u6B21<b>|</b>\u51718\u9875</span></div>\r\n");
  RegEx.SetRegEx(D.wcListRangePerl);
  RegEx.SetSubject(QString::fromUtf16(u"<p>\u5173\u4E8E\"\u6587\u6863\"\u7684\u68C0\u7D22\u7ED3\u679C"
                                      u"\u517120\u6761,\u5F53\u524D\u9875\u663E\u793A1-2</p>") +
                   Hit + Hit);
  ASSERT_TRUE(RegEx.Match());
  const QString Area = RegEx.Group(1);
  EXPECT_TRUE(Area.startsWith("1-2</p><div"));

  RegEx.SetRegEx(D.wcFileListPerl);
  RegEx.SetSubject(Area);
  int Hits = 0;
  for (bool Found = RegEx.Match(); Found; Found = RegEx.MatchAgain(), ++Hits) {
    EXPECT_EQ(RegEx.Group(RegEx.NamedGroup("FileType")), "pdf");
    EXPECT_EQ(RegEx.Group(RegEx.NamedGroup("FileId")), "ab12");
    EXPECT_EQ(RegEx.Group(RegEx.NamedGroup("FileTitle")), QString::fromUtf16(u"\u6587<em>\u6863</em>"));
    EXPECT_EQ(RegEx.Group(RegEx.NamedGroup("UpDateTime")), "2012-03-04");
    EXPECT_EQ(RegEx.Group(RegEx.NamedGroup("Synopsis")), QString::fromUtf16(u"\u6458\u8981"));
    EXPECT_EQ(RegEx.Group(RegEx.NamedGroup("DownCount")), "15");
    EXPECT_EQ(RegEx.Group(RegEx.NamedGroup("PageCount")), "8");
  }
  EXPECT_EQ(Hits, 2);

  const QString TextPage = QString::fromUtf16(
      u"<div class=\"ptb45 bgcolor1\"><p>\u6B63\u6587</p><a name=\"page\"></a>"
      u"<a accesskey=\"6\" href=\"/view/ab12?pn=3\">\u4E0B\u9875</a> \u7B2C2/8\u9875");
  RegEx.SetRegEx(D.wcPageTextPerl);
  RegEx.SetSubject(TextPage);
  ASSERT_TRUE(RegEx.Match());
  EXPECT_EQ(RegEx.Group(RegEx.NamedGroup("PageText")), QString::fromUtf16(u"<p>\u6B63\u6587</p>"));
  RegEx.SetRegEx(D.wcNextPageUrl);
  ASSERT_TRUE(RegEx.Match());
  EXPECT_EQ(RegEx.Group(RegEx.NamedGroup("NextPageUrl")), "/view/ab12?pn=3");
  RegEx.SetRegEx(D.wcPageCountPerl);
  ASSERT_TRUE(RegEx.Match());
  EXPECT_EQ(RegEx.Group(RegEx.NamedGroup("PageNum")), "2");
  EXPECT_EQ(RegEx.Group(RegEx.NamedGroup("PageCount")), "8");

  RegEx.SetRegEx(D.wcEliminatePerlArr.first());
  RegEx.SetSubject(QString::fromUtf16(u"A") + QString(DefaultEliminate).replace("(TXT|DOC|PDF|PPT|XLS)", "pdf") + "B");
  EXPECT_EQ(RegEx.ReplaceAll(QString()), 1);
  EXPECT_EQ(RegEx.Subject(), "AB");
}

}  // namespace
