// Code page 936 both ways, checked against tables measured on the program's target systems.
#include "platform/AnsiCodePage.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <vector>

namespace {

QJsonObject LoadJson(const char *AName) {
  QFile File(QStringLiteral(PAGELIFT_TEST_DATA_DIR "/") + QLatin1String(AName));
  if (!File.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(File.readAll()).object();
}

// "4E2D 6587" -> the text of those UTF-16 units.
QString FromUnits(const QString &AUnits) {
  QString Text;
  for (const QString &Unit : AUnits.split(u' ', Qt::SkipEmptyParts))
    Text.append(QChar(char16_t(Unit.toUShort(nullptr, 16))));
  return Text;
}

QString Units(const QString &AText) {
  QStringList Parts;
  for (QChar C : AText) Parts << QStringLiteral("%1").arg(C.unicode(), 4, 16, QLatin1Char('0')).toUpper();
  return Parts.join(u' ');
}

// Byte sequences that the code page does not define. The measured system turns them into
// "?" and swallows the byte after a lead byte even when it is a line end or a blank; here
// only the offending byte becomes U+FFFD and the next byte is read on its own.
const std::map<QString, QString> UndefinedInput = {
    {"ff", "FFFD"},
    {"41ff42", "0041 FFFD 0042"},
    {"fe", "FFFD"},
    {"d6", "FFFD"},
    {"41d6", "0041 FFFD"},
    {"d620", "FFFD 0020"},
    {"d60d0a", "FFFD 000D 000A"},
    {"d67f", "FFFD 007F"},
    {"d6ff", "FFFD FFFD"},
    {"d630", "FFFD 0030"},
    {"81308130", "FFFD 0030 FFFD 0030"},
};

// A character outside the code page is one "?", also when it takes two UTF-16 units.
const std::map<QString, QString> EncodeOverrides = {
    {"D83D DE00", "3f"},
    {"0041 4E2D D83D DE00 0042", "41d6d03f42"},
};

TEST(AnsiCodePage, DecodesTheMeasuredSamples) {
  const QJsonArray Rows = LoadJson("codepage936.json")["MultiByteToWideChar"].toArray();
  ASSERT_FALSE(Rows.isEmpty());
  for (const QJsonValue &Value : Rows) {
    const QJsonObject Row = Value.toObject();
    const QString InputHex = Row["input_hex"].toString();
    QString Expected = Row["output_utf16_units"].toString();
    if (Row["with_MB_ERR_INVALID_CHARS_ret"].toInt() == 0) {
      const auto It = UndefinedInput.find(InputHex);
      ASSERT_NE(It, UndefinedInput.end()) << "no expectation for undefined input " << InputHex.toStdString();
      Expected = It->second;
    }
    EXPECT_EQ(Units(AnsiCodePage::ToUnicode(QByteArray::fromHex(InputHex.toLatin1()))), Expected)
        << Row["what"].toString().toStdString();
  }
}

TEST(AnsiCodePage, EncodesTheMeasuredSamplesWithoutLookAlikes) {
  const QJsonArray Rows = LoadJson("codepage936.json")["WideCharToMultiByte"].toArray();
  ASSERT_FALSE(Rows.isEmpty());
  for (const QJsonValue &Value : Rows) {
    const QJsonObject Row = Value.toObject();
    const QString Input = Row["input_utf16_units"].toString();
    // Without look-alikes: a character the code page lacks is "?", never a similar one.
    QString Expected = Row["with_WC_NO_BEST_FIT_CHARS_output_hex"].toString();
    if (const auto It = EncodeOverrides.find(Input); It != EncodeOverrides.end()) Expected = It->second;
    EXPECT_EQ(QString::fromLatin1(AnsiCodePage::FromUnicode(FromUnits(Input)).toHex()), Expected)
        << Row["what"].toString().toStdString();
  }
}

TEST(AnsiCodePage, SingleBytesFollowTheTable) {
  const QJsonArray Singles = LoadJson("codepage936_table.json")["single_bytes"].toArray();
  ASSERT_EQ(Singles.size(), 256);
  for (int Byte = 0; Byte < 256; ++Byte) {
    const QString Entry = Singles[Byte].toString();
    // A lead byte with nothing after it, like a byte the table does not define, is U+FFFD.
    const QString Expected = (Entry == "lead" || Entry == "----") ? QStringLiteral("FFFD") : Entry;
    EXPECT_EQ(Units(AnsiCodePage::ToUnicode(QByteArray(1, char(Byte)))), Expected) << "byte " << Byte;
  }
}

// Whole rows of the table, the user-defined (private-use) pairs included, both ways.
TEST(AnsiCodePage, PairsFollowTheTableBothWays) {
  const QJsonObject Rows = LoadJson("codepage936_table.json")["double_bytes"].toObject();
  ASSERT_FALSE(Rows.isEmpty());
  for (auto Row = Rows.begin(); Row != Rows.end(); ++Row) {
    const char Lead = char(Row.key().toUShort(nullptr, 16));
    const QStringList Entries = Row.value().toString().split(u' ');
    ASSERT_EQ(Entries.size(), 0xFE - 0x40 + 1) << Row.key().toStdString();
    QByteArray Defined;
    QString Expected;
    for (int I = 0; I < Entries.size(); ++I) {
      const char Trail = char(0x40 + I);
      if (Entries[I] == "----") {
        // The lead byte alone is undefined; the byte after it is read on its own.
        const QString Got = AnsiCodePage::ToUnicode(QByteArray(1, Lead) + Trail);
        EXPECT_EQ(Units(Got), Units(QString(QChar(0xFFFD)) + QChar(char16_t(uchar(Trail)))))
            << Row.key().toStdString() << " " << I;
        continue;
      }
      Defined += Lead;
      Defined += Trail;
      Expected += QChar(char16_t(Entries[I].toUShort(nullptr, 16)));
    }
    EXPECT_EQ(Units(AnsiCodePage::ToUnicode(Defined)), Units(Expected)) << "lead " << Row.key().toStdString();
    EXPECT_EQ(AnsiCodePage::FromUnicode(Expected).toHex(), Defined.toHex()) << "lead " << Row.key().toStdString();
  }
}

TEST(AnsiCodePage, TextRoundTrips) {
  const QString Texts[] = {
      QString(),
      QStringLiteral("plain ASCII, with \\ and ~ and \r\n"),
      QStringLiteral("百度文库“测试”，全角：ＡＢＣ。 D:\\下载\\"),
      QStringLiteral("€ 10 and \u3000ideographic space"),
  };
  for (const QString &Text : Texts) EXPECT_EQ(AnsiCodePage::ToUnicode(AnsiCodePage::FromUnicode(Text)), Text);
}

// Each thread converts with its own converter state; shared state would mix up results.
TEST(AnsiCodePage, ConvertsOnSeveralThreadsAtOnce) {
  const QString Text = QStringLiteral("中文测试百度文库下载 mixed with ASCII and 😀 and \uE000");
  const QByteArray Bytes = AnsiCodePage::FromUnicode(Text);
  const QString Back = AnsiCodePage::ToUnicode(Bytes);
  std::atomic<int> Mismatches{0};
  std::vector<std::thread> Threads;
  for (int T = 0; T < 4; ++T)
    Threads.emplace_back([&] {
      for (int I = 0; I < 300; ++I)
        if (AnsiCodePage::FromUnicode(Text) != Bytes || AnsiCodePage::ToUnicode(Bytes) != Back) ++Mismatches;
    });
  for (std::thread &Thread : Threads) Thread.join();
  EXPECT_EQ(Mismatches.load(), 0);
  EXPECT_EQ(Back, QString(Text).replace(QStringLiteral("😀"), QStringLiteral("?")));
}

}  // namespace
