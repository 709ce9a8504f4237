// Writes seed inputs for the fuzz targets into <out>/<target>/, from the program's sample
// pages (bench/SamplePages.h), the built-in rules, the test tables of tests/data and a few
// hand-made HTTP responses:
//   fuzz_make_seeds <out> <tests/data folder>
// run.sh merges them into the committed corpora (corpus/<target>/) with libFuzzer's -merge=1,
// which keeps only the seeds that add coverage.

#include "SamplePages.h"

#include "platform/AnsiCodePage.h"
#include "rules/WenkuPerlConfigFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <zlib.h>

#include <cstdio>

namespace {

// Set by main before any seed function runs, since Put builds its paths from it.
QString OutRoot;

// Writes one seed under the SHA-1 of its bytes, so the same input put twice lands in the same file
// and a repeated run adds no duplicates. A failed write is reported on stderr and the remaining
// seeds are still written.
void Put(const char *ATarget, const QByteArray &ABytes) {
  const QString Folder = OutRoot + u'/' + QLatin1String(ATarget);
  QDir().mkpath(Folder);
  const QString Name = QString::fromLatin1(QCryptographicHash::hash(ABytes, QCryptographicHash::Sha1).toHex());
  QFile File(Folder + u'/' + Name);
  if (!File.open(QIODevice::WriteOnly) || File.write(ABytes) != ABytes.size())
    std::fprintf(stderr, "cannot write %s\n", qPrintable(File.fileName()));
}

// Writes each code unit low byte first, so U+6587 becomes 87 65, and lone surrogates pass through
// unchanged. The FF FE mark is what makes fuzz_clean_page_text read its input as UTF-16 units.
QByteArray Utf16Le(const QString &AText, bool ABom) {
  QByteArray Out = ABom ? QByteArray("\xFF\xFE", 2) : QByteArray();
  for (const QChar C : AText) {
    Out.append(static_cast<char>(C.unicode() & 0xFF));
    Out.append(static_cast<char>(C.unicode() >> 8));
  }
  return Out;
}

// Compresses in a single deflate call. That works because deflateBound gives the worst-case size
// for these settings, so Z_FINISH can complete without a second buffer; the output is then cut to
// the bytes actually produced.
QByteArray Compress(const QByteArray &AData, bool AGzip) {
  z_stream S{};
  // Window bits of 15 give a zlib wrapper; adding 16, hence 31, gives a gzip wrapper around the
  // same window.
  deflateInit2(&S, Z_BEST_COMPRESSION, Z_DEFLATED, AGzip ? 31 : 15, 8, Z_DEFAULT_STRATEGY);
  QByteArray Out(static_cast<qsizetype>(deflateBound(&S, AData.size()) + 32), '\0');
  S.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(AData.constData()));
  S.avail_in = static_cast<uInt>(AData.size());
  S.next_out = reinterpret_cast<Bytef *>(Out.data());
  S.avail_out = static_cast<uInt>(Out.size());
  deflate(&S, Z_FINISH);
  Out.truncate(static_cast<qsizetype>(S.total_out));
  deflateEnd(&S);
  return Out;
}

// A file that cannot be read or parsed yields an empty object, and the callers' loops then simply
// find no rows.
QJsonObject ReadJson(const QString &APath) {
  QFile File(APath);
  File.open(QIODevice::ReadOnly);
  return QJsonDocument::fromJson(File.readAll()).object();
}

void CleanPageTextSeeds() {
  const char *const Fragments[] = {
      "",
      "plain words",
      "a<br>b",
      "a<BR/>b",
      "a<br class=\"x\">b",
      "<p class=\"txt\">a</p>b",
      "a</p>b",
      "<pre>a</pre><param name=x>",
      "a\r\nb",
      "a\nb\rc",
      "\r\r\n\n",
      "<b>bold</b> <i>it</i>",
      "&NBSP;&quot;&gt;&lt;&middot;&trade;&copy;&reg;&amp;",
      "&amp;lt;",
      "&&amp;&amp;",
      "&hellip; &#20320; &x",
      "a > b",
      "a < b",
      "<a href=\"x\">link<p>para</a>",
      "<<p>>",
      "<x<br>y>z",
      "  \xE6\x96\x87\xE6\xA1\xA3 <em>\xE9\xA2\x98</em> &amp; \xE5\x90\x8D  ",
  };
  // The fragments are NUL-terminated, so none can hold a NUL byte; the empty one becomes an empty
  // seed file.
  for (const char *Fragment : Fragments) Put("fuzz_clean_page_text", QByteArray(Fragment));
  Put("fuzz_clean_page_text", SamplePages::MobileTextBlock(700, 3).toUtf8());
  SamplePages::TSampleRandom Random(5);
  Put("fuzz_clean_page_text", SamplePages::SearchHit(Random, QStringLiteral("h"), 1).toUtf8());
  // As UTF-16 units: a lone high and a lone low surrogate inside markup.
  Put("fuzz_clean_page_text", Utf16Le(QString::fromUtf16(u"a<p>\xD800<b>\xDC00&amp;</b>\U0001F600<br/>z"), true));
}

void ProfileFileSeeds(const QString &AData) {
  const QJsonArray Cases = ReadJson(AData + QStringLiteral("/profile_read.json"))[u"cases"].toArray();
  for (const QJsonValue &Case : Cases) {
    const QString Base64 = Case[u"file"][u"base64"].toString();
    // A case without file bytes reads as an empty string here and gives no seed.
    if (!Base64.isEmpty()) Put("fuzz_profile_file", QByteArray::fromBase64(Base64.toLatin1()));
  }
  // The built-in rules written out as a rules file, in code page 936 and in UTF-16.
  const TWenkuPerlConfig C = DefaultWenkuPerlConfig();
  QString Rules = QStringLiteral("[Perl]\r\n");
  // The last entries vary the form on purpose of coverage: a quoted value, a key in lower case,
  // and a value with blanks around its quotes. Taking first() needs the built-in elimination list
  // to hold at least one rule.
  const QList<QPair<QString, QString>> Keys = {
      {QStringLiteral("TXTTypeTag"), C.wcTXTTypeTag},
      {QStringLiteral("SearchUrl"), C.wcSearchUrl},
      {QStringLiteral("ViewUrlPerl"), C.wcViewUrlPerl},
      {QStringLiteral("ListRangePerl"), C.wcListRangePerl},
      {QStringLiteral("FileListPerl"), C.wcFileListPerl},
      {QStringLiteral("FileTextUrl"), C.wcFileTextUrl},
      {QStringLiteral("PageTextPerl"), C.wcPageTextPerl},
      {QStringLiteral("NextPageUrl"), C.wcNextPageUrl},
      {QStringLiteral("PageCountPerl"), C.wcPageCountPerl},
      {QStringLiteral("EliminatePerl1"), C.wcEliminatePerlArr.first()},
      {QStringLiteral("EliminatePerl2"), u"\"quoted\""_qs},
      {QStringLiteral("eliminateperl3"), QStringLiteral("  'x'  ")},
  };
  for (const auto &Key : Keys) Rules += Key.first + u'=' + Key.second + QStringLiteral("\r\n");
  // Once C++ escapes are resolved, the path ends in a single backslash right before the line
  // break, and the page count is written in hexadecimal.
  Rules += QStringLiteral(
      "[Config]\r\nDownloadPath=C:\\Down\\\r\nSearchPageCount=0x10\r\n"
      "AddTaskShowDownPanel=1\r\n");
  Put("fuzz_profile_file", AnsiCodePage::FromUnicode(Rules));
  Put("fuzz_profile_file", Utf16Le(Rules, true));
}

void CombineUrlSeeds(const QString &AData) {
  const QJsonObject Table = ReadJson(AData + QStringLiteral("/combineurl.json"));
  for (const char *Key : {"combinations", "windows_reference_rows_from_wine_tests"}) {
    for (const QJsonValue &Row : Table[QLatin1String(Key)].toArray()) {
      const QString Base = Row[u"base"].toString();
      const QString Relative = Row[u"relative"].toString();
      // The target splits its input at the first line feed. A base "a\nb" with link "c" would be
      // read back as base "a" and link "b\nc", so such rows are left out.
      if (!Base.contains(u'\n')) Put("fuzz_combine_url", (Base + u'\n' + Relative).toUtf8());
    }
  }
}

// Subjects of three shapes for the patterns: a search result page, a text page and a lone view
// address.
void PerlRegExSeeds() {
  Put("fuzz_perl_regex", SamplePages::SearchResultPage(QStringLiteral("wenku.baidu.com"), 2).toUtf8());
  const QString Block =
      SamplePages::MobileTextBlock(900, 2) + QStringLiteral(
                                                 "PDF\u6587\u6863\u53EF\u80FD\u5728WAP\u7AEF\u6D4F\u89C8"
                                                 "\u4F53\u9A8C\u4E0D\u4F73\u3002\u5EFA\u8BAE\u60A8\u4F18"
                                                 "\u5148\u9009\u62E9TXT\uFF0C\u6216\u4E0B\u8F7D\u6E90\u6587"
                                                 "\u4EF6\u5230\u672C\u673A\u67E5\u770B\u3002");
  Put("fuzz_perl_regex", SamplePages::MobileTextPage(Block, 2, 5).toUtf8());
  Put("fuzz_perl_regex", QByteArray("http://wenku.baidu.com/view/258315f90242a8956bece4aa.html"));
}

void HttpClientSeeds() {
  const QByteArray Page = SamplePages::MobileTextPage(SamplePages::MobileTextBlock(300, 4), 1, 2).toUtf8();
  // The length must count UTF-8 bytes, not characters, which is why the page is converted before
  // it is measured.
  const QByteArray Ok =
      "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + QByteArray::number(Page.size()) + "\r\n\r\n" +
      Page;
  // The "~~NEXT~~" mark stands between one response and the following one.
  Put("fuzz_http_client", Ok + "~~NEXT~~" + Ok);
  // Two chunks, of 5 and 6 bytes, make "hello world"; the second size carries an extension, and a
  // trailer follows the closing zero chunk.
  Put("fuzz_http_client",
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
      "5\r\nhello\r\n6;x=y\r\n world\r\n0\r\nTrailer: t\r\n\r\n");
  const QByteArray Gz = Compress(Page, true);
  // Content-Length counts the compressed bytes, as they are what travels.
  Put("fuzz_http_client", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
                              QByteArray::number(Gz.size()) + "\r\n\r\n" + Gz);
  const QByteArray Zl = Compress("deflated body", false);
  // No length is given, so the body ends with the connection; the coding name is in capitals
  // because such names ignore letter case.
  Put("fuzz_http_client", "HTTP/1.1 200 OK\r\nContent-Encoding: DEFLATE\r\nConnection: close\r\n\r\n" + Zl);
  Put("fuzz_http_client",
      "HTTP/1.1 302 Found\r\nLocation: /next?a=1\r\nSet-Cookie: s=1; Path=/\r\n"
      "Content-Length: 0\r\n\r\n~~NEXT~~HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  // The relative Location combines dot segments, a backslash and a fragment, and the HTTP/1.0
  // answer has neither length nor chunking, so its body runs until close.
  Put("fuzz_http_client",
      "HTTP/1.1 301 Moved\r\nLocation: ../a/./b\\c#frag\r\nConnection: close\r\n\r\n"
      "~~NEXT~~HTTP/1.0 200 OK\r\n\r\nuntil close");
  // The interim 100 and the final 204 form one answer, so no mark separates them.
  Put("fuzz_http_client", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 204 No Content\r\n\r\n");
  Put("fuzz_http_client", "HTTP/1.1 304 Not Modified\r\n\r\n");
  Put("fuzz_http_client", "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nno!");
  // "zz" is not a hexadecimal chunk size.
  Put("fuzz_http_client", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nbad\r\n");
  // Two codings are named on separate lines, and the four body bytes are not gzip data.
  Put("fuzz_http_client",
      "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Encoding: br\r\n"
      "Content-Length: 4\r\n\r\nabcd");
  // A Location on a 201 names the created resource; it is not a redirect.
  Put("fuzz_http_client", "HTTP/1.1 201 Created\r\nLocation: http://example.invalid/\r\n\r\n");
  // Ten bytes are announced but only five follow, as when a connection breaks off early.
  Put("fuzz_http_client", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort");
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <out folder> <tests/data folder>\n", argv[0]);
    return 2;
  }
  OutRoot = QString::fromLocal8Bit(argv[1]);
  const QString Data = QString::fromLocal8Bit(argv[2]);
  CleanPageTextSeeds();
  ProfileFileSeeds(Data);
  CombineUrlSeeds(Data);
  PerlRegExSeeds();
  HttpClientSeeds();
  return 0;
}
