#include "rules/WenkuPerlConfigFile.h"

#include "platform/ProfileFile.h"

#include "BuildSettings.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

const QString PerlSection = QStringLiteral("Perl");
constexpr qint32 MaxRequestInterval = 60000;

}  // namespace

// The patterns are kept exactly as the service's pages need them: ASCII quotes, colons and
// blanks where they stand, the full-width comma (U+FF0C) and stops (U+3002) of the
// boiler-plate sentence, and the web host written into ViewUrlPerl with its dots unescaped.
TWenkuPerlConfig DefaultWenkuPerlConfig() {
  TWenkuPerlConfig Config;
  Config.wcTXTTypeTag = QStringLiteral("txt");
  Config.wcDOCTypeTag = QStringLiteral("doc");
  Config.wcPDFTypeTag = QStringLiteral("pdf");
  Config.wcPPTTypeTag = QStringLiteral("ppt");
  Config.wcXLSTypeTag = QStringLiteral("xls");
  Config.wcSearchUrl = QStringLiteral("http://" PAGELIFT_WEB_HOST
                                      "/search?word=[#KeyWord#]&lm=[#BookType#]&od=[#OrderBy#]&pn=[#PageIndex#]");
  Config.wcViewUrlPerl = QStringLiteral("http://" PAGELIFT_WEB_HOST R"re(/view/(?<ViewUrlFileId>[\S\s]*)\.html)re");
  Config.wcListRangePerl = QStringLiteral(R"re(关于"[\S\s]*"的检索结果共\d*条,当前页显示([\S\s]*)$)re");
  Config.wcFileListPerl = QStringLiteral(R"re(<span title="(?<FileType>[\S\s]*)"[\S\s]*)re"
                                         R"re(<a href="[\S\s]*view/(?<FileId>[\S\s]*)\.html"[\S\s]*)re"
                                         R"re(target="_blank">(?<FileTitle>[\S\s]*)</a>[\S\s]*)re"
                                         R"re(<span class="ml12 gray">(?<UpDateTime>[\S\s]*)</span>[\S\s]*)re"
                                         R"re(<p class="summary">(?<Synopsis>[\S\s]*)</p>[\S\s]*)re"
                                         R"re(下载: (?<DownCount>[\S\s]*)次<b>[\S\s]*)re"
                                         R"re(共(?<PageCount>[\S\s]*)页)re");
  Config.wcSearchPageCount = 0;
  Config.wcFileTextUrl = QStringLiteral("http://" PAGELIFT_MOBILE_HOST
                                        "/view/[#FileID#]?ssid=&from=&bd_page_type=1&uid=" PAGELIFT_VISITOR_ID
                                        "&pu=sl@1,pw@4500,sz@224_220,pd@1,fz@2,lp@0,tpl@color,&st=1&wk=ix&md=ip_8");
  Config.wcPageTextPerl = QStringLiteral(R"re(<div class="ptb45 bgcolor1">(?<PageText>[\S\s]*)<a name="page">)re");
  Config.wcNextPageUrl = QStringLiteral(R"re(<a accesskey="6" href="(?<NextPageUrl>[\S\s]*)">下页</a>)re");
  Config.wcPageCountPerl = QStringLiteral(R"re(<a name="page">[\S\s]*第(?<PageNum>\d*)/(?<PageCount>\d*)页)re");
  // The document's title, from the first text page's <title>: everything before the last
  // " - " with the site's name after it (the sample service's and the service's mobile pages
  // alike write "TITLE - <site name>"), or the whole title when there is no such ending.
  // Under the rules' lazy quantifiers the group ends at the first " - " after which no other
  // " - " comes before </title>; a title of its own holding " - " keeps it.
  Config.wcFileTitlePerl =
      QStringLiteral(R"re(<title(?:\s[^>]*)?>(?<FileTitle>[\S\s]*)(?:\s+-\s+(?:(?!\s+-\s)[^<])*)?</title>)re");
  Config.wcEliminatePerlArr = {
      QStringLiteral("(TXT|DOC|PDF|PPT|XLS)文档可能在WAP端浏览体验不佳。建议您优先选择TXT，或下载源文件到本机查看。")};
  return Config;
}

void LoadWenkuPerlConfigFile(const QString &AFileName, TWenkuPerlConfig &AConfig) {
  const TWenkuPerlConfig Defaults = DefaultWenkuPerlConfig();
  // One reading of the file serves every key: the numbered list may be long.
  TProfileFile File(AFileName);
  File.TakeSnapshot();
  auto Read = [&File](const QString &AKey, const QString &ADefault) {
    return File.ReadString(PerlSection, AKey, ADefault);
  };

  AConfig.wcTXTTypeTag = Read(QStringLiteral("TXTTypeTag"), Defaults.wcTXTTypeTag);
  AConfig.wcDOCTypeTag = Read(QStringLiteral("DOCTypeTag"), Defaults.wcDOCTypeTag);
  AConfig.wcPDFTypeTag = Read(QStringLiteral("PDFTypeTag"), Defaults.wcPDFTypeTag);
  AConfig.wcPPTTypeTag = Read(QStringLiteral("PPTTypeTag"), Defaults.wcPPTTypeTag);
  AConfig.wcXLSTypeTag = Read(QStringLiteral("XLSTypeTag"), Defaults.wcXLSTypeTag);
  AConfig.wcSearchUrl = Read(QStringLiteral("SearchUrl"), Defaults.wcSearchUrl);
  AConfig.wcViewUrlPerl = Read(QStringLiteral("ViewUrlPerl"), Defaults.wcViewUrlPerl);
  AConfig.wcListRangePerl = Read(QStringLiteral("ListRangePerl"), Defaults.wcListRangePerl);
  AConfig.wcFileListPerl = Read(QStringLiteral("FileListPerl"), Defaults.wcFileListPerl);
  AConfig.wcFileTextUrl = Read(QStringLiteral("FileTextUrl"), Defaults.wcFileTextUrl);
  AConfig.wcPageTextPerl = Read(QStringLiteral("PageTextPerl"), Defaults.wcPageTextPerl);
  AConfig.wcNextPageUrl = Read(QStringLiteral("NextPageUrl"), Defaults.wcNextPageUrl);
  AConfig.wcPageCountPerl = Read(QStringLiteral("PageCountPerl"), Defaults.wcPageCountPerl);
  // Present but empty, as for the other rules, it is empty: no title is read.
  AConfig.wcFileTitlePerl = Read(QStringLiteral("FileTitlePerl"), Defaults.wcFileTitlePerl);

  // Milliseconds; a value that is not a whole number reads as the default, one out of range
  // as the nearest end of it.
  const QString IntervalText = Read(QStringLiteral("RequestInterval"), QString()).trimmed();
  static const QRegularExpression WholeNumber(QStringLiteral("^[+-]?[0-9]+$"));
  AConfig.wcRequestInterval = Defaults.wcRequestInterval;
  if (WholeNumber.match(IntervalText).hasMatch()) {
    bool Ok = false;
    const qint64 Interval = IntervalText.toLongLong(&Ok, 10);
    if (Ok)
      AConfig.wcRequestInterval = static_cast<qint32>(std::clamp<qint64>(Interval, 0, MaxRequestInterval));
    else  // too long for any count
      AConfig.wcRequestInterval = IntervalText.startsWith(u'-') ? 0 : MaxRequestInterval;
  }

  // EliminatePerl1, EliminatePerl2, ... up to the first key that is missing or empty; only
  // the first has a default. wcSearchPageCount belongs to the settings and stays as it is.
  AConfig.wcEliminatePerlArr.clear();
  QString Value = Read(QStringLiteral("EliminatePerl1"), Defaults.wcEliminatePerlArr.first());
  for (int N = 2; !Value.isEmpty(); ++N) {
    AConfig.wcEliminatePerlArr.append(Value);
    Value = Read(QStringLiteral("EliminatePerl%1").arg(N), QString());
  }
}

QString RemoteWenkuPerlConfigUrl() { return QStringLiteral("http://" PAGELIFT_RULES_HOST "/WenkuPerlConfig.txt"); }
