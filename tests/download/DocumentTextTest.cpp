// The pieces of the download worker that need no network: the bytes of a saved document,
// the strict reading of a page body, boiler-plate removal and the first page address.

#include "download/DownWenkuThread_Unit.h"
#include "web/PerlRegEx.h"

#include <gtest/gtest.h>

using namespace DownWenku;

namespace {

struct TEncodeCase {
  const char *Name;
  QString Text;
  QByteArray Bytes;
};

class EncodeDocumentTextTest : public ::testing::TestWithParam<TEncodeCase> {};

TEST_P(EncodeDocumentTextTest, LinesEndInCrLfInCodePage936) {
  EXPECT_EQ(EncodeDocumentText(GetParam().Text).toHex(' '), GetParam().Bytes.toHex(' '));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, EncodeDocumentTextTest,
    ::testing::Values(TEncodeCase{"Empty", QString(), QByteArray()},
                      TEncodeCase{"OneLineGetsCrLf", QStringLiteral("abc"), "abc\r\n"},
                      TEncodeCase{"MixedLineEnds", QStringLiteral("a\r\nb\rc\nd"), "a\r\nb\r\nc\r\nd\r\n"},
                      TEncodeCase{"TrailingBreakMakesNoExtraLine", QStringLiteral("a\n"), "a\r\n"},
                      TEncodeCase{"EmptyLinesStay", QStringLiteral("\r\n\na\r\r\n"), "\r\n\r\na\r\n\r\n"},
                      TEncodeCase{"LfCrIsTwoBreaks", QStringLiteral("a\n\rb"), "a\r\n\r\nb\r\n"},
                      TEncodeCase{"NulEndsTheText", QString::fromUtf16(u"ab\ncd\0ef\ngh", 12), "ab\r\ncd\r\n"},
                      TEncodeCase{"NulAtTheStart", QString::fromUtf16(u"\0abc", 4), QByteArray()},
                      TEncodeCase{"Chinese", QStringLiteral("中文\n·"), "\xD6\xD0\xCE\xC4\r\n\xA1\xA4\r\n"},
                      TEncodeCase{"WhatTheCodePageLacksIsAQuestionMark", QStringLiteral("a•b\u00E4"), "a?b?\r\n"},
                      TEncodeCase{"NoByteOrderMarkAdded", QStringLiteral("x"), "x\r\n"}),
    [](const auto &AInfo) { return std::string(AInfo.param.Name); });

TEST(DecodePageBodyTest, StrictUtf8) {
  EXPECT_EQ(DecodePageBody("abc \xE4\xB8\xAD"), QStringLiteral("abc 中"));
  EXPECT_EQ(DecodePageBody("ok\xFFok"), QString());
  EXPECT_EQ(DecodePageBody("\xE4\xB8"), QString());      // cut in the middle of a character
  EXPECT_EQ(DecodePageBody("\xC0\x80"), QString());      // overlong form
  EXPECT_EQ(DecodePageBody("\xED\xA0\x80"), QString());  // a surrogate
  EXPECT_EQ(DecodePageBody(QByteArray("a\0b", 3)), QString::fromUtf16(u"a\0b", 3));
  // A byte-order mark is not recognised: it stays as a character.
  EXPECT_EQ(DecodePageBody("\xEF\xBB\xBFx"), QString(QString(QChar(0xFEFF)) + QLatin1Char('x')));
}

TEST(EliminateTextTest, PatternsRunInListOrderOnEachOthersResult) {
  TPerlRegEx RegEx;
  const QString Text = QStringLiteral("A广告B keep 本文由X网提供 end");
  EXPECT_EQ(
      EliminateText(Text, {QStringLiteral("广告"), QStringLiteral("ab"), QStringLiteral("本文由[\\S\\s]*提供")}, RegEx),
      QStringLiteral(" keep  end"));
  // In the other order, "AB" does not exist yet when its pattern runs.
  EXPECT_EQ(EliminateText(Text, {QStringLiteral("ab"), QStringLiteral("广告")}, RegEx),
            QStringLiteral("AB keep 本文由X网提供 end"));
  EXPECT_EQ(EliminateText(Text, {}, RegEx), Text);
  EXPECT_EQ(EliminateText(Text, {QStringLiteral("nothing")}, RegEx), Text);
  EXPECT_THROW(EliminateText(Text, {QStringLiteral("(")}, RegEx), EPerlRegExError);
  EXPECT_THROW(EliminateText(Text, {QString()}, RegEx), EPerlRegExError);
}

TEST(FirstPageUrlTest, EveryPlaceholderInAnyCase) {
  EXPECT_EQ(FirstPageUrl(QStringLiteral("http://h/t?a=[#FileID#]&b=[#fileid#]"), QStringLiteral("X1")),
            QStringLiteral("http://h/t?a=X1&b=X1"));
}

TEST(TrimControlTest, BlanksAndControlsAtBothEnds) {
  EXPECT_EQ(TrimControl(QStringLiteral("\r\n\t a b \x01")), QStringLiteral("a b"));
  EXPECT_EQ(TrimControl(QStringLiteral("\u3000a\u3000")), QStringLiteral("\u3000a\u3000"));
}

}  // namespace
