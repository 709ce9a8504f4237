// The encoding of a saved document: one document saved in GBK and in UTF-8, byte for byte,
// by the encoder and by the download worker that is given the encoding; and the names the
// settings keep.

#include "download/DownListModel.h"
#include "download/DownWenkuThread_Unit.h"
#include "download/SaveEncoding.h"
#include "platform/WorkerThread.h"
#include "tests/support/FakeService.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

namespace {

using namespace DownWenku;

// One document with Chinese text, every kind of line end, a character code page 936 lacks
// (the e with a diaeresis) and one outside the Basic Multilingual Plane.
const QString Document = QString::fromUtf8("第一章 开始\r\n正文\r“引号”\nbe\xC3\xABn \xF0\x9F\x98\x80 end");

// Its bytes in each encoding: CR LF after every line, the last one too, no byte-order mark.
const QByteArray GbkBytes =
    "\xB5\xDA\xD2\xBB\xD5\xC2 \xBF\xAA\xCA\xBC\r\n"  // 第一章 开始
    "\xD5\xFD\xCE\xC4\r\n"                           // 正文
    "\xA1\xB0\xD2\xFD\xBA\xC5\xA1\xB1\r\n"           // “引号”
    "be?n ? end\r\n";
const QByteArray Utf8Bytes =
    "\xE7\xAC\xAC\xE4\xB8\x80\xE7\xAB\xA0 \xE5\xBC\x80\xE5\xA7\x8B\r\n"
    "\xE6\xAD\xA3\xE6\x96\x87\r\n"
    "\xE2\x80\x9C\xE5\xBC\x95\xE5\x8F\xB7\xE2\x80\x9D\r\n"
    "be\xC3\xABn \xF0\x9F\x98\x80 end\r\n";

TEST(SaveEncodingTest, OneDocumentInBothEncodingsByteForByte) {
  EXPECT_EQ(EncodeDocumentText(Document, TSaveEncoding::Gbk).toHex(' '), GbkBytes.toHex(' '));
  EXPECT_EQ(EncodeDocumentText(Document, TSaveEncoding::Utf8).toHex(' '), Utf8Bytes.toHex(' '));
  // Without an encoding the document is saved in GBK, as before.
  EXPECT_EQ(EncodeDocumentText(Document), GbkBytes);
}

TEST(SaveEncodingTest, Utf8KeepsTheRulesOfTheLinesAndTheEnd) {
  struct TCase {
    QString Text;
    QByteArray Bytes;
  };
  const TCase Cases[] = {
      {QString(), QByteArray()},
      {QString(QChar(0xFEFF)) + QLatin1Char('a'),
       "\xEF\xBB\xBF"
       "a\r\n"},                                        // a mark in the text stays text
      {QString::fromUtf16(u"ab\0cd", 5), "ab\r\n"},     // the text ends at a NUL
      {QString::fromUtf16(u"a\xD800z", 3), "a?z\r\n"},  // a lone surrogate
      {QStringLiteral("\n\n"), "\r\n\r\n"},
  };
  for (const TCase &C : Cases)
    EXPECT_EQ(EncodeDocumentText(C.Text, TSaveEncoding::Utf8).toHex(' '), C.Bytes.toHex(' ')) << C.Text.toStdString();
}

TEST(SaveEncodingTest, UnicodeTextSplitIntoPiecesGivesTheBytesOfTheWhole) {
  // Long enough to be encoded in several pieces, with a pair of surrogates at a piece's end.
  const QString Han = QStringLiteral("汉");
  const QString Emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
  const QString Text = Han.repeated(65535) + Emoji + QStringLiteral("\n") + Han.repeated(70000);
  EXPECT_EQ(
      EncodeDocumentText(Text, TSaveEncoding::Utf8),
      (Han.repeated(65535) + Emoji + QStringLiteral("\r\n") + Han.repeated(70000) + QStringLiteral("\r\n")).toUtf8());
}

TEST(SaveEncodingTest, NamesAsTheSettingsKeepThem) {
  EXPECT_EQ(SaveEncoding::Name(TSaveEncoding::Gbk), "GBK");
  EXPECT_EQ(SaveEncoding::Name(TSaveEncoding::Utf8), "UTF-8");
  struct TCase {
    const char *Name;
    TSaveEncoding Encoding;
  };
  const TCase Cases[] = {{"GBK", TSaveEncoding::Gbk},    {"gbk", TSaveEncoding::Gbk},    {"UTF-8", TSaveEncoding::Utf8},
                         {"utf-8", TSaveEncoding::Utf8}, {"", TSaveEncoding::Gbk},       {"UTF8", TSaveEncoding::Gbk},
                         {" UTF-8", TSaveEncoding::Gbk}, {"Latin-1", TSaveEncoding::Gbk}};
  for (const TCase &C : Cases) EXPECT_EQ(SaveEncoding::OfName(QString::fromLatin1(C.Name)), C.Encoding) << C.Name;
}

// The worker saves in the encoding it was made with.
class SaveEncodingWorkerTest : public ::testing::TestWithParam<TSaveEncoding> {
protected:
  void SetUp() override {
    ASSERT_TRUE(FFolder.IsValid());
    TWorkerThread::SetPauseScaleForTests(0.005);
  }
  void TearDown() override {
    EXPECT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 30000));
    TWorkerThread::SetPauseScaleForTests(1.0);
  }
  TTempFolder FFolder;
  TFakeService FService;
};

TEST_P(SaveEncodingWorkerTest, TheDocumentIsSavedInTheWorkersEncoding) {
  // The document in two pages; break tags make its lines.
  const QByteArray First = "第一章 开始<br>正文<br/>“引号”<BR>";
  const QByteArray Second = "be\xC3\xABn \xF0\x9F\x98\x80 end";
  FService.SetHandler([&](const TFakeRequest &ARequest) {
    if (ARequest.Target == "/t?id=doc&pn=1")
      return TFakeResponse::Ok("<div>" + First + "</div><a href=\"/t?id=doc&amp;pn=2\">");
    if (ARequest.Target == "/t?id=doc&pn=2") return TFakeResponse::Ok("<div>" + Second + "</div>");
    return TFakeResponse::WithStatus(404);
  });
  TWenkuPerlConfig Config;
  Config.wcFileTextUrl = FService.Url(QStringLiteral("/t?id=[#FileID#]&pn=1"));
  Config.wcPageTextPerl = QStringLiteral("<div>(?<PageText>[\\S\\s]*)</div>");
  Config.wcNextPageUrl = QStringLiteral("<a href=\"(?<NextPageUrl>[^\"]*)\">");
  Config.wcPageCountPerl = QStringLiteral("<i>(?<PageNum>\\d+)/(?<PageCount>\\d+)</i>");

  TDownListModel Model;
  TWenkuFile Record;
  Record.wfFileId = QStringLiteral("doc");
  Record.wfFileTitle = QStringLiteral("Title");
  Record.wfFileName = FFolder.FilePath(QStringLiteral("Title.txt"));
  const quint64 Token = Model.Tasks().InsertTask(Record);
  new TDownWenkuThread(Record.wfFileId, Record.wfFileName, Config, &Model.Tasks(), Token,
                       TDownWenkuOptions({}, GetParam()));
  ASSERT_TRUE(WaitUntil([&] { return Model.StateIndex(0) == TDownListModel::StateComplete; }, 30000));

  const QByteArray Saved = FFolder.ReadFile(QStringLiteral("Title.txt"));
  EXPECT_EQ(Saved.toHex(' '), (GetParam() == TSaveEncoding::Utf8 ? Utf8Bytes : GbkBytes).toHex(' '));
}

INSTANTIATE_TEST_SUITE_P(Encodings, SaveEncodingWorkerTest, ::testing::Values(TSaveEncoding::Gbk, TSaveEncoding::Utf8),
                         [](const auto &AInfo) { return AInfo.param == TSaveEncoding::Utf8 ? "Utf8" : "Gbk"; });

}  // namespace
