#include "tools/sample-service/SampleSite.h"

#include "platform/AnsiCodePage.h"
#include "rules/WenkuPerlConfigFile.h"
#include "tools/sample-service/SampleMarkup.h"

#include "BuildSettings.h"

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>
#include <mutex>

using SampleMarkup::EscapeText;

namespace {

// Also the step of "pn" in result pages, which is the offset of the first hit and not a page
// number: the third page has pn=20.
constexpr int HitsPerPage = 10;

// The service's type codes of "lm" and the type tags they stand for.
QString TypeTagOfBookType(int ABookType) {
  switch (ABookType) {
    case 1:
      return QStringLiteral("doc");
    case 2:
      return QStringLiteral("pdf");
    case 3:
      return QStringLiteral("ppt");
    case 4:
      return QStringLiteral("xls");
    case 5:
      return QStringLiteral("txt");
    default:
      return QString();
  }
}

struct TTarget {
  QByteArray Path;
  QList<QPair<QByteArray, QByteArray>> Query;  // raw names and values, in order

  QByteArray Value(const QByteArray &AName) const {
    for (const auto &Pair : Query)
      if (Pair.first == AName) return Pair.second;
    return {};
  }
  int IntValue(const QByteArray &AName) const {
    bool Ok = false;
    const int Value = this->Value(AName).toInt(&Ok);
    return Ok ? Value : 0;
  }
};

TTarget SplitTarget(const QByteArray &ATarget) {
  TTarget Target;
  QByteArray Rest = ATarget;
  const qsizetype Hash = Rest.indexOf('#');
  if (Hash >= 0) Rest.truncate(Hash);
  const qsizetype Question = Rest.indexOf('?');
  Target.Path = Question < 0 ? Rest : Rest.left(Question);
  if (Question >= 0)
    for (const QByteArray &Field : Rest.mid(Question + 1).split('&')) {
      const qsizetype Equals = Field.indexOf('=');
      Target.Query.append(Equals < 0 ? qMakePair(Field, QByteArray())
                                     : qMakePair(Field.left(Equals), Field.mid(Equals + 1)));
    }
  return Target;
}

// A keyword that is empty or all blanks gives an empty list, and Search then finds every document.
QStringList KeyWords(const QString &AKeyWord) {
  static const QRegularExpression Blanks(QStringLiteral("\\s+"));
  return AKeyWord.split(Blanks, Qt::SkipEmptyParts);
}

int CountIn(const QString &AText, const QStringList &AWords) {
  int Count = 0;
  for (const QString &Word : AWords)
    if (AText.contains(Word, Qt::CaseInsensitive)) ++Count;
  return Count;
}

const char *const PageStyle =
    "<style>body{font:13px sans-serif;margin:0 24px;color:#333}a{color:#2a55a5}"
    "em{color:#c60a00;font-style:normal}.hit{margin:14px 0}.gray{color:#999}"
    ".summary{margin:4px 0;color:#555}.detail{color:#777}</style>\n";

QByteArray Html(const QByteArray &ABody, const char *ACharset) {
  return QByteArray(
             "<!DOCTYPE html>\n<html>\n<head>\n<meta http-equiv=\"Content-Type\" "
             "content=\"text/html; charset=") +
         ACharset + "\">\n" + ABody;
}

TFakeResponse Page(const QByteArray &ABody, const QByteArray &AContentType, const TFakeRequest &ARequest,
                   int AStatus = 200) {
  TFakeResponse Response = TFakeResponse::WithStatus(AStatus, ABody);
  Response.AddHeader("Content-Type", AContentType);
  Response.AddHeader("Server", "pagelift-sample-service");
  // Compressed like the real thing when the client accepts it.
  if (ARequest.Header("Accept-Encoding").toLower().contains("gzip")) Response.Coding = TFakeResponse::TCoding::Gzip;
  return Response;
}

TFakeResponse NotFound(const TFakeRequest &ARequest) {
  return Page(Html("<title>404</title>\n</head>\n<body><p>Not found.</p></body>\n</html>\n", "utf-8"),
              "text/html; charset=utf-8", ARequest, 404);
}

// The request target for the log: bytes outside printable ASCII as %XX.
QByteArray Printable(const QByteArray &ABytes) {
  QByteArray Out;
  for (const char C : ABytes) {
    // A plain char may be signed, and a byte such as 0xD6 would then be negative and fail both the
    // range test and the hexadecimal form.
    const auto Byte = static_cast<unsigned char>(C);
    // A "%" passes unchanged, so a target that is already escaped stays readable. A line feed
    // becomes "%0A", which keeps a log entry on one line.
    if (Byte > 0x20 && Byte < 0x7F)
      Out += C;
    else
      Out += '%' + QByteArray::number(Byte, 16).toUpper().rightJustified(2, '0');
  }
  return Out;
}

// The facts of the generated documents "bench-1" to "bench-<MaxBenchHits>", made on first use.
const QList<TSampleDocument> &BenchHitDocuments() {
  static const QList<TSampleDocument> Documents = [] {
    QList<TSampleDocument> List;
    for (int Pages = 1; Pages <= TSampleSite::MaxBenchHits; ++Pages) List.append(BenchDocumentFacts(Pages));
    return List;
  }();
  return Documents;
}

// n of the benchmark keyword "bench-hits-<n>"; 0 for any other keyword and an n out of range.
int BenchHitCount(const QString &AKeyWord) {
  // Four digits at most keep toInt from overflowing. "bench-hits-1001" matches but is over the
  // limit, so it gives 0 and is searched for as an ordinary keyword.
  static const QRegularExpression BenchHits(QStringLiteral("^bench-hits-(\\d{1,4})$"));
  const QRegularExpressionMatch Match = BenchHits.match(AKeyWord.trimmed());
  const int Count = Match.hasMatch() ? Match.captured(1).toInt() : 0;
  return Count <= TSampleSite::MaxBenchHits ? Count : 0;
}

}  // namespace

// ---- TSampleSite

TSampleSite::TSampleSite(const QString &AHostPort, const QString &ATlsHostPort)
    : FHostPort(AHostPort), FTlsHostPort(ATlsHostPort) {}

// Escapes are undone to bytes before the code page is applied, because one character may take two
// of them: "%D6%D0" becomes the bytes D6 D0 and then "中". A "+" stays a plus sign and does not
// become a blank.
QString TSampleSite::DecodeQueryValue(const QByteArray &AValue) {
  return AnsiCodePage::ToUnicode(QByteArray::fromPercentEncoding(AValue));
}

QList<const TSampleDocument *> TSampleSite::Search(const QString &AKeyWord, int ABookType, int AOrderBy) {
  const QStringList Words = KeyWords(AKeyWord);
  const QString TypeTag = TypeTagOfBookType(ABookType);
  QList<const TSampleDocument *> Hits;
  if (const int BenchCount = BenchHitCount(AKeyWord)) {
    const QList<TSampleDocument> &Documents = BenchHitDocuments();
    for (int I = 0; I < BenchCount; ++I)
      if (TypeTag.isEmpty() || Documents[I].TypeTag == TypeTag) Hits.append(&Documents[I]);
    return Hits;
  }
  for (const TSampleDocument &Document : SampleCatalogue()) {
    if (!TypeTag.isEmpty() && Document.TypeTag != TypeTag) continue;
    bool All = true;
    for (const QString &Word : Words)
      All = All && (Document.Title.contains(Word, Qt::CaseInsensitive) ||
                    Document.Synopsis.contains(Word, Qt::CaseInsensitive));
    if (All) Hits.append(&Document);
  }
  const auto Order = [&](const TSampleDocument *A, const TSampleDocument *B) {
    switch (AOrderBy) {
      case 1:
        return A->UpDateTime > B->UpDateTime;
      case 2:
        return A->DownCount > B->DownCount;
      default:
        return CountIn(A->Title, Words) > CountIn(B->Title, Words);
    }
  };
  std::stable_sort(Hits.begin(), Hits.end(), Order);
  return Hits;
}

QByteArray TSampleSite::SearchPage(const QString &AKeyWord, int ABookType, int AOrderBy, int APageIndex) const {
  const QList<const TSampleDocument *> Hits = Search(AKeyWord, ABookType, AOrderBy);
  const QStringList Words = KeyWords(AKeyWord);
  const int Total = static_cast<int>(Hits.size());
  const int First = std::max(0, APageIndex);
  const int Last = std::min(Total, First + HitsPerPage);  // one past the last hit shown
  const QString KeyWord = EscapeText(AKeyWord);
  const QString Word = QString::fromLatin1(AnsiCodePage::FromUnicode(AKeyWord).toPercentEncoding());

  QString Body;
  Body += QStringLiteral("<title>") + KeyWord + QStringLiteral("_样例文库搜索</title>\n") +
          QString::fromLatin1(PageStyle) + QStringLiteral("</head>\n<body>\n");
  Body += QStringLiteral("<div class=\"header\"><a href=\"/\">样例文库</a>　搜索：<b>") + KeyWord +
          QStringLiteral("</b></div>\n");
  Body += QStringLiteral("<div class=\"types\">");
  const char *const TypeNames[] = {"全部", "DOC", "PDF", "PPT", "XLS", "TXT"};
  for (int Type = 0; Type <= 5; ++Type)
    Body += (ABookType == Type ? QStringLiteral("<b>%1</b> ") : QStringLiteral("<i>%1</i> "))
                .arg(QString::fromUtf8(TypeNames[Type]));
  Body += QStringLiteral("</div>\n");
  Body += QStringLiteral("<div class=\"search-info\">关于\"%1\"的检索结果共%2条,当前页显示%3-%4条</div>\n")
              .arg(KeyWord)
              .arg(Total)
              .arg(First < Last ? First + 1 : 0)
              .arg(First < Last ? Last : 0);
  Body += QStringLiteral("<div class=\"search-list\">\n");
  for (int I = First; I < Last; ++I) {
    const TSampleDocument &Document = *Hits[I];
    Body += QStringLiteral("<dl class=\"hit\">\n<dt><span title=\"") + Document.TypeTag +
            QStringLiteral("\" class=\"ic ic-") + Document.TypeTag + QStringLiteral("\"></span>");
    Body += QStringLiteral("<a href=\"http://") + FHostPort + QStringLiteral("/view/") + Document.Id +
            QStringLiteral(".html\" class=\"title\" target=\"_blank\">") +
            SampleMarkup::Highlight(Document.Title, Words) + QStringLiteral("</a></dt>\n");
    Body += QStringLiteral("<dd><span class=\"ml12 gray\">") + Document.UpDateTime +
            QStringLiteral("</span>\n<p class=\"summary\">") + SampleMarkup::Highlight(Document.Synopsis, Words) +
            QStringLiteral("</p>\n");
    Body += QStringLiteral("<div class=\"detail\">下载: %1次<b>|</b>共%2页</div></dd>\n</dl>\n")
                .arg(Document.DownCount)
                .arg(Document.PageCount);
  }
  if (Total == 0)
    Body += QStringLiteral("<p class=\"none\">没有找到与\"") + KeyWord + QStringLiteral("\"相关的文档。</p>\n");
  Body += QStringLiteral("</div>\n<div class=\"pager\">");
  const int PageCount = (Total + HitsPerPage - 1) / HitsPerPage;
  for (int Page = 0; Page < PageCount; ++Page) {
    if (Page * HitsPerPage == First)
      Body += QStringLiteral("<b>%1</b> ").arg(Page + 1);
    else
      Body += QStringLiteral("<a href=\"/search?word=%1&amp;lm=%2&amp;od=%3&amp;pn=%4\">%5</a> ")
                  .arg(Word)
                  .arg(ABookType)
                  .arg(AOrderBy)
                  .arg(Page * HitsPerPage)
                  .arg(Page + 1);
  }
  Body += QStringLiteral("</div>\n<div class=\"footer\">样例文库 &middot; 演示用的样例服务</div>\n</body>\n</html>\n");
  return Html(AnsiCodePage::FromUnicode(Body), "gbk");
}

QByteArray TSampleSite::ViewPage(const TSampleDocument &ADocument) const {
  const QString Title = EscapeText(ADocument.Title);
  QString Body;
  Body += QStringLiteral("<title>") + Title + QStringLiteral("_样例文库</title>\n") + QString::fromLatin1(PageStyle) +
          QStringLiteral("</head>\n<body>\n");
  Body += QStringLiteral("<div class=\"header\"><a href=\"/\">样例文库</a></div>\n<h2>") + Title +
          QStringLiteral("</h2>\n");
  Body += QStringLiteral("<p class=\"gray\">类型：%1　上传时间：%2　共%3页　下载%4次</p>\n")
              .arg(ADocument.TypeTag.toUpper(), ADocument.UpDateTime)
              .arg(ADocument.PageCount)
              .arg(ADocument.DownCount);
  Body += QStringLiteral("<p class=\"summary\">") + EscapeText(ADocument.Synopsis) + QStringLiteral("</p>\n");
  Body += QStringLiteral("<p><a href=\"") + FirstTextPageUrl(ADocument.Id).toHtmlEscaped() +
          QStringLiteral("\">在手机版中阅读全文</a></p>\n</body>\n</html>\n");
  return Html(AnsiCodePage::FromUnicode(Body), "gbk");
}

QByteArray TSampleSite::TextPage(const TSampleDocument &ADocument, int APage, int APageCount, const QString &AText,
                                 const QByteArray &AUid) const {
  const QString Title = EscapeText(ADocument.Title);
  // Links relative to the page's own address, written with "&amp;" as pages do.
  const auto Link = [&](int APageNumber) -> QString {
    return ADocument.Id + QStringLiteral("?ssid=&amp;from=&amp;bd_page_type=1&amp;uid=") +
           QString::fromLatin1(AUid).toHtmlEscaped() + QStringLiteral("&amp;pn=") + QString::number(APageNumber);
  };
  QString Body;
  Body += QStringLiteral("<meta name=\"viewport\" content=\"width=device-width\">\n<title>") + Title +
          QStringLiteral(" - 样例文库手机版</title>\n</head>\n<body>\n");
  // The home link leads back to the web host, which is the text pages' own host without TLS.
  const QString Home = FTlsHostPort.isEmpty() ? QStringLiteral("/") : QStringLiteral("http://") + FHostPort + u'/';
  Body += QStringLiteral("<div class=\"hd\"><a href=\"") + Home +
          QStringLiteral("\">样例文库</a></div>\n<h3 class=\"doc-title\">") + Title + QStringLiteral("</h3>\n");
  Body += QStringLiteral("<div class=\"ptb45 bgcolor1\">") + AText + QStringLiteral("</div>\n");
  Body += QStringLiteral("<a name=\"page\"></a>\n<div class=\"pager\">\n");
  if (APage > 1)
    Body += QStringLiteral("<a accesskey=\"4\" href=\"") + Link(APage - 1) + QStringLiteral("\">上页</a>\n");
  Body += QStringLiteral("<span>第%1/%2页</span>\n").arg(APage).arg(APageCount);
  if (APage < APageCount)
    Body += QStringLiteral("<a accesskey=\"6\" href=\"") + Link(APage + 1) + QStringLiteral("\">下页</a>\n");
  Body += QStringLiteral("</div>\n<div class=\"ft\">样例文库手机版</div>\n</body>\n</html>\n");
  return Html(Body.toUtf8(), "utf-8");
}

QString TSampleSite::FirstTextPageUrl(const QString &AId) const {
  const QString Base =
      FTlsHostPort.isEmpty() ? QStringLiteral("http://") + FHostPort : QStringLiteral("https://") + FTlsHostPort;
  return Base + QStringLiteral("/view/") + AId +
         QStringLiteral("?ssid=&from=&bd_page_type=1&uid=" PAGELIFT_VISITOR_ID
                        "&pu=sl@1,pw@4500,sz@224_220,pd@1,fz@2,lp@0,tpl@color,&st=1&wk=ix&md=ip_8");
}

QByteArray TSampleSite::RulesFile() const {
  // The program's own patterns, with this service's address in the address rules, a small
  // pace, and one more elimination pattern for the closing note of the sample documents.
  const TWenkuPerlConfig Rules = DefaultWenkuPerlConfig();
  const QString Host = QStringLiteral("http://") + FHostPort;
  QStringList Lines;
  Lines << QStringLiteral("; 样例文库的规则文件。Pagelift 每次启动时取回它并保存为 Rolay.ini。")
        << QStringLiteral("[Perl]") << QStringLiteral("TXTTypeTag=") + Rules.wcTXTTypeTag
        << QStringLiteral("DOCTypeTag=") + Rules.wcDOCTypeTag << QStringLiteral("PDFTypeTag=") + Rules.wcPDFTypeTag
        << QStringLiteral("PPTTypeTag=") + Rules.wcPPTTypeTag << QStringLiteral("XLSTypeTag=") + Rules.wcXLSTypeTag
        << QStringLiteral("SearchUrl=") + Host +
               QStringLiteral("/search?word=[#KeyWord#]&lm=[#BookType#]&od=[#OrderBy#]&pn=[#PageIndex#]")
        << QStringLiteral("ViewUrlPerl=") + Host + QStringLiteral("/view/(?<ViewUrlFileId>[\\S\\s]*)\\.html")
        << QStringLiteral("ListRangePerl=") + Rules.wcListRangePerl
        << QStringLiteral("FileListPerl=") + Rules.wcFileListPerl
        << QStringLiteral("FileTextUrl=") + FirstTextPageUrl(QStringLiteral("[#FileID#]"))
        << QStringLiteral("PageTextPerl=") + Rules.wcPageTextPerl
        << QStringLiteral("NextPageUrl=") + Rules.wcNextPageUrl
        << QStringLiteral("PageCountPerl=") + Rules.wcPageCountPerl
        << QStringLiteral("FileTitlePerl=") + Rules.wcFileTitlePerl << QStringLiteral("RequestInterval=20");
  int Number = 1;
  for (const QString &Pattern : Rules.wcEliminatePerlArr)
    Lines << QStringLiteral("EliminatePerl%1=").arg(Number++) + Pattern;
  Lines << QStringLiteral("EliminatePerl%1=").arg(Number) + ClosingNote();
  return AnsiCodePage::FromUnicode(Lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
}

QByteArray TSampleSite::IndexPage() const {
  QString Body;
  Body += QStringLiteral("<title>样例文库</title>\n") + QString::fromLatin1(PageStyle) +
          QStringLiteral("</head>\n<body>\n<h2>样例文库</h2>\n<p>演示用的样例服务，收录了%1篇文档。</p>\n<ul>\n")
              .arg(SampleCatalogue().size());
  Body += QStringLiteral("<li><a href=\"/search?word=&amp;lm=0&amp;od=0&amp;pn=0\">全部文档</a></li>\n");
  // The identifier is written out here, so this link answers 404 unless a catalogue document
  // carries it.
  Body += QStringLiteral("<li><a href=\"/view/258315f90242a8956bece4aa.html\">样例文库使用说明</a></li>\n");
  Body += QStringLiteral("<li><a href=\"/WenkuPerlConfig.txt\">规则文件</a></li>\n</ul>\n</body>\n</html>\n");
  return Html(AnsiCodePage::FromUnicode(Body), "gbk");
}

TSampleSite::TAnswer TSampleSite::Answer(const TFakeRequest &ARequest) const {
  const TTarget Target = SplitTarget(ARequest.Target);
  if (ARequest.Method != "GET") return {Page("", "text/plain", ARequest, 405), {}};

  if (Target.Path == "/" || Target.Path == "/index.html")
    return {Page(IndexPage(), "text/html; charset=gbk", ARequest), {}};

  if (Target.Path == "/WenkuPerlConfig.txt") return {Page(RulesFile(), "text/plain; charset=gbk", ARequest), {}};

  if (Target.Path == "/search") {
    const QString KeyWord = DecodeQueryValue(Target.Value("word"));
    const int BookType = Target.IntValue("lm");
    const int OrderBy = Target.IntValue("od");
    const int PageIndex = Target.IntValue("pn");
    const int Total = static_cast<int>(Search(KeyWord, BookType, OrderBy).size());
    const int Shown = std::clamp(Total - std::max(0, PageIndex), 0, HitsPerPage);
    return {Page(SearchPage(KeyWord, BookType, OrderBy, PageIndex), "text/html; charset=gbk", ARequest),
            QStringLiteral("\"%1\" lm=%2 od=%3: %4 of %5 hits")
                .arg(KeyWord)
                .arg(BookType)
                .arg(OrderBy)
                .arg(Shown)
                .arg(Total)};
  }

  if (Target.Path.startsWith("/view/")) {
    QString Id = QString::fromLatin1(Target.Path.mid(6));
    const bool ViewPage = Id.endsWith(QLatin1String(".html"));
    if (ViewPage) Id.chop(5);

    // Generated documents: "bench-<pages>", "bench-<pages>x<scale>", "bench-<pages>x<scale>-<copy>".
    static const QRegularExpression Bench(QStringLiteral("^bench-(\\d{1,6})(?:x(\\d{1,2})(?:-(\\d{1,5}))?)?$"));
    const QRegularExpressionMatch BenchMatch = Bench.match(Id);
    if (BenchMatch.hasMatch()) {
      const int PageCount = BenchMatch.captured(1).toInt();
      const int Scale = BenchMatch.captured(2).isEmpty() ? 1 : BenchMatch.captured(2).toInt();
      const int Copy = BenchMatch.captured(3).toInt();
      if (PageCount < 1 || PageCount > MaxBenchPages || Scale < 1 || Scale > MaxBenchScale)
        return {NotFound(ARequest), {}};
      TSampleDocument Facts = BenchDocumentFacts(PageCount);
      Facts.Id = Id;  // the links of its pages name the form asked for
      if (ViewPage) return {Page(this->ViewPage(Facts), "text/html; charset=gbk", ARequest), {}};
      const int Number = Target.Value("pn").isEmpty() ? 1 : Target.IntValue("pn");
      if (Number < 1 || Number > PageCount) return {NotFound(ARequest), {}};
      return {
          Page(TextPage(Facts, Number, PageCount, TextOfBenchPage(PageCount, Number, Scale, Copy), Target.Value("uid")),
               "text/html; charset=utf-8", ARequest),
          QStringLiteral("page %1/%2").arg(Number).arg(PageCount), true};
    }

    // A catalogue document cut off: "cut-<k>-<id>" has the pages of <id>, but those after page k
    // are gone (not found), as when the service loses a document in the middle of a walk.
    static const QRegularExpression Cut(QStringLiteral("^cut-(\\d{1,3})-(.+)$"));
    const QRegularExpressionMatch CutMatch = Cut.match(Id);
    const int LastPage = CutMatch.hasMatch() ? CutMatch.captured(1).toInt() : -1;
    const TSampleDocument *Found = FindSampleDocument(CutMatch.hasMatch() ? CutMatch.captured(2) : Id);
    if (!Found) return {NotFound(ARequest), {}};
    TSampleDocument Cutoff;
    if (CutMatch.hasMatch()) {
      Cutoff = *Found;
      Cutoff.Id = Id;  // the links of its pages name the form asked for
    }
    const TSampleDocument *Document = CutMatch.hasMatch() ? &Cutoff : Found;
    if (ViewPage) return {Page(this->ViewPage(*Document), "text/html; charset=gbk", ARequest), Document->Title};
    const int PageCount = Document->PageCount;
    const int Number = Target.Value("pn").isEmpty() ? 1 : Target.IntValue("pn");
    if (Number < 1 || Number > PageCount || (LastPage >= 0 && Number > LastPage)) return {NotFound(ARequest), {}};
    return {Page(TextPage(*Document, Number, PageCount, Document->Pages[Number - 1], Target.Value("uid")),
                 "text/html; charset=utf-8", ARequest),
            QStringLiteral("%1 page %2/%3").arg(Document->Title).arg(Number).arg(PageCount), true};
  }
  return {NotFound(ARequest), {}};
}

// ---- TSampleService

namespace {

// Starts TLS on AService when AIdentity is given; the "host:port" of its TLS port, else empty.
QString StartTls(TFakeService &AService, const TTlsIdentity *AIdentity, quint16 ATlsPort) {
  if (!AIdentity) return QString();
  AService.StartTls(*AIdentity, ATlsPort);
  return QStringLiteral("127.0.0.1:") + QString::number(AService.TlsPort());
}

}  // namespace

TSampleService::TSampleService(quint16 APort, TLog ALog) : TSampleService(APort, nullptr, 0, std::move(ALog)) {}

TSampleService::TSampleService(quint16 APort, const TTlsIdentity &AIdentity, quint16 ATlsPort, TLog ALog)
    : TSampleService(APort, &AIdentity, ATlsPort, std::move(ALog)) {}

TSampleService::TSampleService(quint16 APort, const TTlsIdentity *AIdentity, quint16 ATlsPort, TLog ALog)
    : FService(APort),
      FSite(QStringLiteral("127.0.0.1:") + QString::number(FService.Port()), StartTls(FService, AIdentity, ATlsPort)),
      FLog(std::move(ALog)) {
  // A service that runs for hours keeps no record of its requests, only their count.
  FService.SetRecording(false);
  FService.SetHandler([this](const TFakeRequest &ARequest) {
    TSampleSite::TAnswer Answer = FSite.Answer(ARequest);
    if (Answer.TextPage) Answer.Response.StallBeforeMs = FTextPageDelayMs.load();
    if (FLog) {
      static std::mutex LogMutex;
      QByteArray Line = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz")).toLatin1() + " #" +
                        QByteArray::number(ARequest.Connection) + ' ' + ARequest.Method + ' ' +
                        Printable(ARequest.Target) + " -> " + QByteArray::number(Answer.Response.Status) + ' ' +
                        QByteArray::number(Answer.Response.Body.size()) + " bytes";
      if (!Answer.Note.isEmpty()) Line += "  " + Answer.Note.toUtf8();
      std::lock_guard Lock(LogMutex);
      FLog(Line);
    }
    return Answer.Response;
  });
}

// Stopping comes first because members are destroyed in reverse order: FLog and FSite go before
// FService, and a request still being answered would use them after their end.
TSampleService::~TSampleService() { FService.Stop(); }
