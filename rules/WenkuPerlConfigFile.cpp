#include "rules/WenkuPerlConfigFile.h"

#include "platform/AnsiCodePage.h"
#include "platform/ProfileFile.h"

#include "BuildSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <optional>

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

namespace {

// The default no file holds: it tells a key that is missing from one that is present.
const QString Absent = QStringLiteral("\uFFFF\uFFFE\uFFFF");

struct TStringRule {
  const char *Key;
  QString TWenkuPerlConfig::*Field;
};

// The string rules in the order they are read and written.
const TStringRule StringRules[] = {
    {"TXTTypeTag", &TWenkuPerlConfig::wcTXTTypeTag},
    {"DOCTypeTag", &TWenkuPerlConfig::wcDOCTypeTag},
    {"PDFTypeTag", &TWenkuPerlConfig::wcPDFTypeTag},
    {"PPTTypeTag", &TWenkuPerlConfig::wcPPTTypeTag},
    {"XLSTypeTag", &TWenkuPerlConfig::wcXLSTypeTag},
    {"SearchUrl", &TWenkuPerlConfig::wcSearchUrl},
    {"ViewUrlPerl", &TWenkuPerlConfig::wcViewUrlPerl},
    {"ListRangePerl", &TWenkuPerlConfig::wcListRangePerl},
    {"FileListPerl", &TWenkuPerlConfig::wcFileListPerl},
    {"FileTextUrl", &TWenkuPerlConfig::wcFileTextUrl},
    {"PageTextPerl", &TWenkuPerlConfig::wcPageTextPerl},
    {"NextPageUrl", &TWenkuPerlConfig::wcNextPageUrl},
    {"PageCountPerl", &TWenkuPerlConfig::wcPageCountPerl},
    // Present but empty, as for the other rules, it is empty: no title is read.
    {"FileTitlePerl", &TWenkuPerlConfig::wcFileTitlePerl},
};

const QString RequestIntervalKey = QStringLiteral("RequestInterval");
const QString EliminateKey = QStringLiteral("EliminatePerl");

// One file's keys of section "Perl", read once; a file that is not named has none.
class TRulesFileKeys {
public:
  explicit TRulesFileKeys(const QString &AFileName) : FFile(AFileName), FNamed(!AFileName.isEmpty()) {
    if (FNamed) FFile.TakeSnapshot();
  }
  // The key's value; none when the file lacks it.
  std::optional<QString> Value(const QString &AKey) const {
    if (!FNamed) return std::nullopt;
    QString Text = FFile.ReadString(PerlSection, AKey, Absent);
    if (Text == Absent) return std::nullopt;
    return Text;
  }

private:
  TProfileFile FFile;
  bool FNamed;
};

// The numbered list of AFile from EliminatePerl1 (AFirst when the file lacks it) up to the
// first key that is missing or empty.
QStringList EliminateList(const TRulesFileKeys &AFile, const QString &AFirst) {
  QStringList List;
  QString Value = AFile.Value(EliminateKey + u'1').value_or(AFirst);
  for (int N = 2; !Value.isEmpty(); ++N) {
    List.append(Value);
    Value = AFile.Value(EliminateKey + QString::number(N)).value_or(QString());
  }
  return List;
}

}  // namespace

QString RuleSourceName(TRuleSource ASource) {
  switch (ASource) {
    case TRuleSource::BuiltIn:
      return QStringLiteral("built-in");
    case TRuleSource::RulesFile:
      return QStringLiteral("Rolay.ini");
    case TRuleSource::LocalFile:
      return QStringLiteral("Rolay.local.ini");
  }
  return QString();
}

QString LocalWenkuPerlConfigFileName(const QString &AFileName) {
  return QFileInfo(AFileName).dir().filePath(QStringLiteral("Rolay.local.ini"));
}

void LoadWenkuPerlConfigFile(const QString &AFileName, TWenkuPerlConfig &AConfig) {
  LoadWenkuPerlConfigFiles(AFileName, QString(), AConfig);
}

void LoadWenkuPerlConfigFiles(const QString &AFileName, const QString &ALocalFileName, TWenkuPerlConfig &AConfig,
                              TRuleSources *ASources) {
  const TWenkuPerlConfig Defaults = DefaultWenkuPerlConfig();
  // One reading of each file serves every key: the numbered list may be long.
  const TRulesFileKeys File(AFileName);
  const TRulesFileKeys Local(ALocalFileName);
  TRuleSources Sources;
  auto Read = [&](const QString &AKey, const QString &ADefault) {
    if (std::optional<QString> Value = Local.Value(AKey)) {
      Sources.insert(AKey, TRuleSource::LocalFile);
      return *Value;
    }
    if (std::optional<QString> Value = File.Value(AKey)) {
      Sources.insert(AKey, TRuleSource::RulesFile);
      return *Value;
    }
    Sources.insert(AKey, TRuleSource::BuiltIn);
    return ADefault;
  };

  for (const TStringRule &Rule : StringRules) AConfig.*Rule.Field = Read(QLatin1String(Rule.Key), Defaults.*Rule.Field);

  // Milliseconds; a value that is not a whole number reads as the default, one out of range
  // as the nearest end of it.
  const QString IntervalText = Read(RequestIntervalKey, QString()).trimmed();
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
  // the first has a default. The list is one rule: a local EliminatePerl1 replaces it whole,
  // so that no entry of the rules file slips in behind the user's own. wcSearchPageCount
  // belongs to the settings and stays as it is.
  const QString &FirstDefault = Defaults.wcEliminatePerlArr.first();
  if (Local.Value(EliminateKey + u'1')) {
    AConfig.wcEliminatePerlArr = EliminateList(Local, FirstDefault);
    Sources.insert(EliminateKey, TRuleSource::LocalFile);
  } else {
    AConfig.wcEliminatePerlArr = EliminateList(File, FirstDefault);
    const bool FromFile = File.Value(EliminateKey + u'1') || AConfig.wcEliminatePerlArr.size() > 1;
    Sources.insert(EliminateKey, FromFile ? TRuleSource::RulesFile : TRuleSource::BuiltIn);
  }
  if (ASources) *ASources = std::move(Sources);
}

int LocalRuleCount(const TRuleSources &ASources) {
  return static_cast<int>(std::count(ASources.cbegin(), ASources.cend(), TRuleSource::LocalFile));
}

QByteArray LocalRulesTemplate(const TWenkuPerlConfig &AConfig) {
  QStringList Lines{
      QStringLiteral("; Rolay.local.ini: rules mended by hand. A key set here wins over Rolay.ini and the"),
      QStringLiteral("; built-in rules. The program refreshes Rolay.ini from the rules server at every start,"),
      QStringLiteral("; but never writes this file. Take the \";\" away from a line to put it in force;"),
      QStringLiteral("; an empty value stays empty. EliminatePerl1 here replaces the whole list"),
      QStringLiteral("; EliminatePerl1, EliminatePerl2, ... of Rolay.ini. Check with: pagelift-cli check"),
      QStringLiteral("[Perl]")};
  for (const TStringRule &Rule : StringRules) Lines << u';' + QLatin1String(Rule.Key) + u'=' + AConfig.*Rule.Field;
  Lines << u';' + RequestIntervalKey + u'=' + QString::number(AConfig.wcRequestInterval);
  for (qsizetype N = 0; N < AConfig.wcEliminatePerlArr.size(); ++N)
    Lines << u';' + EliminateKey + QString::number(N + 1) + u'=' + AConfig.wcEliminatePerlArr[N];
  return AnsiCodePage::FromUnicode(Lines.join(u'\n') + u'\n');
}

QString RemoteWenkuPerlConfigUrl() { return RemoteWenkuPerlConfigUrlFor(QStringLiteral(PAGELIFT_RULES_HOST)); }

QString RemoteWenkuPerlConfigUrlFor(const QString &ARulesHost) {
  const bool WithScheme = ARulesHost.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
                          ARulesHost.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
  return (WithScheme ? ARulesHost : QStringLiteral("http://") + ARulesHost) + QStringLiteral("/WenkuPerlConfig.txt");
}
