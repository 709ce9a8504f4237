// A long document is saved a piece at a time and the boiler-plate removal lets go of its
// copies: the bytes are those of the whole text encoded at once, also where a piece ends
// next to a line end or inside a character that takes two UTF-16 units, and the matcher
// keeps no copy of the document.

#include "download/DownWenkuThread_Unit.h"
#include "platform/AnsiCodePage.h"
#include "web/PerlRegEx.h"

#include <gtest/gtest.h>

namespace {

using namespace DownWenku;

// The saved bytes as the whole text gives them: every line end made CR LF, the last line
// ended too, all of it encoded in one go.
QByteArray EncodedInOneGo(QString AText) {
  AText.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  AText.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  if (!AText.isEmpty() && !AText.endsWith(QLatin1Char('\n'))) AText += QLatin1Char('\n');
  AText.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  return AnsiCodePage::FromUnicode(AText);
}

TEST(DocumentTextPiecesTest, LongTextsGiveTheBytesOfTheWholeText) {
  const QString Emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // not in code page 936: one "?"
  const QString Han = QStringLiteral("汉");
  struct TCase {
    const char *Name;
    QString Text;
  };
  const TCase Cases[] = {
      // A surrogate pair across every place where a piece of 65536 units may end.
      {"pair at the end of a piece", Han.repeated(65535) + Emoji + QStringLiteral("尾")},
      {"pair one unit later", Han.repeated(65534) + Emoji + Han.repeated(3)},
      // CR LF split over two pieces, and line ends of every kind in a long text.
      {"CR LF across pieces", Han.repeated(65535) + QStringLiteral("\r\n") + Han},
      {"mixed line ends", QString(Han.repeated(40000) + QStringLiteral("\r") + Han.repeated(30000) +
                                  QStringLiteral("\n") + QStringLiteral("ab") + QStringLiteral("\r\n"))
                              .repeated(3)},
      {"one line of three pieces", QStringLiteral("a") + Han.repeated(200000)},
      {"only line ends", QStringLiteral("\r\n\r\r\n\n").repeated(30000)},
  };
  for (const TCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const QByteArray Saved = EncodeDocumentText(Case.Text);
    const QByteArray Expected = EncodedInOneGo(Case.Text);
    EXPECT_EQ(Saved.size(), Expected.size());
    EXPECT_TRUE(Saved == Expected);
  }
  // One "?" for the character outside the code page, not one per half.
  EXPECT_EQ(EncodeDocumentText(Han.repeated(65535) + Emoji).count('?'), 1);
}

TEST(DocumentTextPiecesTest, TheMatcherKeepsNoCopyOfTheDocument) {
  TPerlRegEx RegEx;
  QString Text = QStringLiteral("正文广告正文").repeated(1000);
  const QString Result = EliminateText(std::move(Text), {QStringLiteral("广告")}, RegEx);
  EXPECT_EQ(Result, QStringLiteral("正文正文").repeated(1000));
  EXPECT_TRUE(RegEx.SubjectUtf8().isEmpty());
  // The matcher goes on working with the next subject.
  RegEx.SetSubject(QStringLiteral("x广告y"));
  EXPECT_TRUE(RegEx.Match());
}

}  // namespace
