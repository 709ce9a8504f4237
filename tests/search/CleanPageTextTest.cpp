// CleanPageText: markup fragments of the service's pages to plain text.

#include "search/SearchWenkuThread_Unit1.h"

#include "CleanPageTextReference.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <random>
#include <thread>
#include <vector>

namespace {

// Checks CleanPageText against fixed expectations and against two slower models of the same work.
// A table of named cases gives one test each and is walked again by four threads at once. Entity
// decoding is compared with ordered replacements on text without raw angle brackets or line
// breaks, and tag scanning with CleanPageTextMarkupReference on text without ampersands, so each
// model meets only input it covers. One long page checks that thousands of paragraphs stay
// complete and in order.
struct TCleanCase {
  const char *Name;
  QString Source;
  QString Expected;
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name in failure messages
// in place of the struct's raw bytes.
void PrintTo(const TCleanCase &ACase, std::ostream *AOut) { *AOut << ACase.Name; }

const TCleanCase CleanCases[] = {
    {"Empty", "", ""},
    {"NoTagsUnchanged", u"纯文本 text; a=b"_qs, u"纯文本 text; a=b"_qs},
    {"BrSmall", "one<br>two", "one\r\ntwo"},
    {"BrCapital", "one<BR>two", "one\r\ntwo"},
    {"BrClosingSlash", "one<br/>two", "one\r\ntwo"},
    {"BrCapitalBlankSlash", "one<Br />two", "one\r\ntwo"},
    {"ParagraphWithAttributes", R"(one<p class="txt" style="x">two)", "one\r\ntwo"},
    {"ClosingParagraphAddsNothing", "one</p>two", "onetwo"},
    {"LeadingParagraphGivesLeadingCrLf", "<p>one", "\r\none"},
    {"TagsNamedLikeBrOrPBreakToo", "a<pre>b</pre>c<param name=x>d<bR-x>e", "a\r\nbc\r\nd\r\ne"},
    {"SourceCrLfVanishes", "one\r\ntwo", "onetwo"},
    {"LoneLfStays", "one\ntwo", "one\ntwo"},
    {"LoneCrStays", "one\rtwo", "one\rtwo"},
    {"CrLfInsideATagVanishesFirst", "one<span\r\nclass=x>two", "onetwo"},
    {"LfInsideABrTag", "one<br\nclass=x>two", "one\r\ntwo"},
    {"BoldAndItalicVanish", "<b>bold</b> and <i>italic</i> words", "bold and italic words"},
    {"ChineseParagraphs", u"<p>第一段</p><p>第二段</p>"_qs, u"\r\n第一段\r\n第二段"_qs},
    {"EntitiesInCapitals", "&LT;&Gt;&AMP;&NBSP;&QUOT;&Middot;&TRADE;&COPY;&REG;", u"<>& \"· TM (c)(R)"_qs},
    {"EntitiesInSmallLetters", "&lt;&gt;&amp;&nbsp;&quot;&middot;&trade;&copy;&reg;", u"<>& \"· TM (c)(R)"_qs},
    {"TwoEscapedAmpersands", "&amp;&amp;", "&&"},
    {"EscapedAmpersandBeforeLt", "&amp;lt;", "&lt;"},
    {"EscapedAmpersandBeforeAmp", "&amp;amp;", "&amp;"},
    {"BareAmpersandStays", "a & b &", "a & b &"},
    {"OtherEntitiesStay", "&hellip;&#160;&#x4E2D;&apos;&nbsp", "&hellip;&#160;&#x4E2D;&apos;&nbsp"},
    {"TradeKeepsBothSpaces", "A&trade;B", "A TM B"},
    {"MiddotIsOneCharacter", "a&middot;b", u"a\u00B7b"_qs},
    {"DecodedMarkupIsNotReadAsMarkup", "&lt;br&gt;&lt;b&gt;x", "<br><b>x"},
    {"BareGreaterThanStays", "a > b", "a > b"},
    {"BareLessThanDropsUpToTheNextGreaterThan", "a < b>c", "a c"},
    {"BareLessThanDropsToTheEnd", "a < b c", "a "},
    {"UnclosedParagraphTagDropsToTheEnd", "a<p", "a"},
    {"OnlyATag", "<br>", "\r\n"},
    {"CrLfInsideABreakTagNameVanishesFirst", "a<b\r\nr>b", "a\r\nb"},
    {"BreakTagInsideATagDoesNotEndIt", "a<span <br> x>b", "ab"},
    {"EntitySplitByATagIsDecoded", "a&am<i>p;b", "a&b"},
    {"OnlyMarkup", "<div><span></span></div>", ""},
};

class CleanPageTextTable : public ::testing::TestWithParam<TCleanCase> {};

TEST_P(CleanPageTextTable, GivesThePlainText) { EXPECT_EQ(CleanPageText(GetParam().Source), GetParam().Expected); }

INSTANTIATE_TEST_SUITE_P(Cases, CleanPageTextTable, ::testing::ValuesIn(CleanCases),
                         [](const ::testing::TestParamInfo<TCleanCase> &AInfo) {
                           // GoogleTest takes only letters, digits and underscores here and
                           // rejects duplicates, so a new case needs a Name that keeps to both.
                           return std::string(AInfo.param.Name);
                         });

// The entities decoded one after another, each everywhere, letter case ignored.
QString DecodeInOrder(QString AText) {
  const std::pair<const char *, QString> Steps[] = {{"&nbsp;", " "},   {"&quot;", "\""},           {"&gt;", ">"},
                                                    {"&lt;", "<"},     {"&middot;", u"\u00B7"_qs}, {"&trade;", " TM "},
                                                    {"&copy;", "(c)"}, {"&reg;", "(R)"},           {"&amp;", "&"}};
  for (const auto &[Find, Replace] : Steps) AText.replace(QString::fromLatin1(Find), Replace, Qt::CaseInsensitive);
  return AText;
}

// Text without tags and line breaks comes back with the entities decoded exactly as the nine
// replacements in their order decode them, for every sequence of three pieces below.
TEST(CleanPageText, DecodesEntitiesAsTheOrderedReplacementsDo) {
  const QStringList Pieces = {"&",
                              "amp;",
                              "&amp;",
                              "&AMP;",
                              "lt;",
                              "&lt;",
                              "gt",
                              ";",
                              "&nbsp;",
                              "nbsp",
                              "&Trade;",
                              "&middot",
                              "&quot;",
                              "&copy;c",
                              "&reg;",
                              "&#38;",
                              "x",
                              u"&nb\u017Fp;"_qs,  // long s: folds to "s"
                              u"中"_qs};
  for (const QString &A : Pieces)
    for (const QString &B : Pieces)
      for (const QString &C : Pieces) {
        const QString Text = A + B + C;
        ASSERT_EQ(CleanPageText(Text), DecodeInOrder(Text)) << Text.toStdString();
      }
}

// The scanner against the two matcher passes it replaces, over many random fragments made of
// the pieces where markup is subtle: brackets, break-tag names in both cases, CR and LF
// around and inside tags, other tag names, text in both scripts.
TEST(CleanPageText, ScansMarkupAsTheMatcherPassesDo) {
  const QStringList Pieces = {"<", ">",        "<br", "<BR",  "<bR",        "<p",   "<P",   "b",     "r",
                              "p", "\r",       "\n",  "\r\n", "<b",         "<pre", "</p>", "<br/>", " ",
                              "x", u"中文"_qs, "=",   "\"",   "<a <br> b>", "<<",   ">>"};
  std::mt19937 Random(20261215);
  std::uniform_int_distribution<qsizetype> PieceOf(0, Pieces.size() - 1);
  std::uniform_int_distribution<int> LengthOf(1, 12);
  for (int Round = 0; Round < 20000; ++Round) {
    QString Source;
    for (int Count = LengthOf(Random); Count > 0; --Count) Source += Pieces[PieceOf(Random)];
    ASSERT_EQ(CleanPageText(Source), CleanPageTextMarkupReference(Source)) << Source.toStdString();
  }
}

TEST(CleanPageText, LongPageKeepsEveryParagraphInOrder) {
  QString Page = u"<div class=\"content\">"_qs;
  QString Expected;
  for (int I = 0; I < 3000; ++I) {
    const QString Line = u"第%1段文字&nbsp;内容"_qs.arg(I);
    // Only the opening paragraph tag yields a line break; the CR LF after the closing tag is
    // source layout and vanishes. Paragraph 0 thus adds "\r\n", then its text with a blank for the
    // entity.
    Page += "<p style=\"x\">" + Line + "</p>\r\n";
    Expected += "\r\n" + QString(Line).replace("&nbsp;", " ");
  }
  Page += "</div>";
  EXPECT_EQ(CleanPageText(Page), Expected);
}

TEST(CleanPageText, RunsOnManyThreadsAtOnce) {
  std::vector<std::thread> Threads;
  std::vector<int> Wrong(4, 0);
  for (int T = 0; T < 4; ++T)
    Threads.emplace_back([T, &Wrong] {
      for (int Round = 0; Round < 20; ++Round)
        for (const TCleanCase &Case : CleanCases)
          if (CleanPageText(Case.Source) != Case.Expected) ++Wrong[T];
    });
  for (std::thread &Thread : Threads) Thread.join();
  EXPECT_EQ(Wrong, std::vector<int>(4, 0));
}

}  // namespace
