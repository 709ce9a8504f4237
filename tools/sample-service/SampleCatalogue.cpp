#include "tools/sample-service/SampleCatalogue.h"

#include "tools/sample-service/SampleMarkup.h"
#include "tools/sample-service/SampleTexts.h"

#include <QCryptographicHash>
#include <QHash>

#include <cstdint>

namespace {

// What stands before a piece of a document's text.
enum class TBreak { None, Line, Paragraph };

// The smallest piece a page may begin with: one sentence, or a line without a stop.
struct TUnit {
  TBreak Break = TBreak::None;
  QString Text;
  // Set on the last unit of a paragraph; UnitMarkup consults it for the closing tag.
  bool EndsParagraph = false;
};

bool IsSentenceEnd(QChar AChar) {
  return AChar == QChar(0x3002) || AChar == QChar(0xFF01) || AChar == QChar(0xFF1F);  // 。！？
}

bool IsClosingMark(QChar AChar) {
  return AChar == QChar(0x201D) || AChar == QChar(0xFF09) || AChar == QChar(0x300B);  // ” ） 》
}

// Splits a body (paragraphs separated by an empty line, lines by a line break) into units.
QList<TUnit> SplitUnits(const QString &ABody) {
  QList<TUnit> Units;
  const QStringList Paragraphs = ABody.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts);
  for (const QString &Paragraph : Paragraphs) {
    const QStringList Lines = Paragraph.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (int L = 0; L < Lines.size(); ++L) {
      const QString &Line = Lines[L];
      TBreak Break = Units.isEmpty() ? TBreak::None : (L == 0 ? TBreak::Paragraph : TBreak::Line);
      qsizetype Start = 0;
      for (qsizetype I = 0; I < Line.size(); ++I) {
        if (!IsSentenceEnd(Line[I])) continue;
        while (I + 1 < Line.size() && IsClosingMark(Line[I + 1])) ++I;
        Units.append({Break, Line.mid(Start, I + 1 - Start), false});
        Break = TBreak::None;
        Start = I + 1;
      }
      if (Start < Line.size()) Units.append({Break, Line.mid(Start), false});
    }
    if (!Units.isEmpty()) Units.last().EndsParagraph = true;
  }
  return Units;
}

QString DocumentId(const SampleTexts::TSource &ASource) {
  if (ASource.Id) return QString::fromLatin1(ASource.Id);
  const QByteArray Digest = QCryptographicHash::hash(QByteArray(ASource.Title), QCryptographicHash::Md5).toHex();
  return QString::fromLatin1(Digest.left(24));
}

// The markup of one unit: its break, its text escaped, emphasis round "【…】" headings, the
// closing paragraph tag where its paragraph ends.
QString UnitMarkup(const TUnit &AUnit, int AIndex) {
  QString Markup;
  switch (AUnit.Break) {
    case TBreak::None:
      break;
    // Line breaks come in the spellings that pages use.
    case TBreak::Line:
      Markup += (AIndex % 3 == 0) ? QStringLiteral("<BR>") : QStringLiteral("<br/>");
      break;
    case TBreak::Paragraph:
      Markup += QStringLiteral("<p>");
      break;
  }
  QString Text = SampleMarkup::EscapeText(AUnit.Text);
  const qsizetype Open = Text.indexOf(QChar(0x3010));   // 【
  const qsizetype Close = Text.indexOf(QChar(0x3011));  // 】
  if (Open >= 0 && Close > Open) {
    Text.insert(Close + 1, QStringLiteral("</b>"));
    Text.insert(Open, QStringLiteral("<b>"));
  }
  Markup += Text;
  if (AUnit.EndsParagraph && AUnit.Break == TBreak::Paragraph) Markup += QStringLiteral("</p>");
  return Markup;
}

TSampleDocument BuildDocument(const SampleTexts::TSource &ASource) {
  TSampleDocument Document;
  Document.Id = DocumentId(ASource);
  Document.Title = QString::fromUtf8(ASource.Title);
  Document.TypeTag = QString::fromUtf8(ASource.TypeTag);
  Document.Synopsis = QString::fromUtf8(ASource.Synopsis);
  Document.UpDateTime = QString::fromUtf8(ASource.UpDateTime);
  Document.DownCount = ASource.DownCount;
  Document.BoilerPlate = ASource.BoilerPlate;

  const QList<TUnit> Units = SplitUnits(QString::fromUtf8(ASource.Body));
  for (const TUnit &Unit : Units) {
    if (Unit.Break != TBreak::None) Document.PlainText += QStringLiteral("\r\n");
    Document.PlainText += Unit.Text;
  }

  // The units spread as evenly as they go over the pages; a page never begins inside a
  // sentence. A body with fewer units than pages gets one page per unit.
  const int UnitCount = static_cast<int>(Units.size());
  const int PageCount = std::max(1, std::min(ASource.PageCount, UnitCount));
  for (int Page = 0; Page < PageCount; ++Page) {
    const int From = Page * UnitCount / PageCount;
    const int To = (Page + 1) * UnitCount / PageCount;
    QString Markup;
    if (Page == 0 && Document.BoilerPlate)
      Markup +=
          QStringLiteral("<span class=\"tip\">") + BoilerPlateSentence(Document.TypeTag) + QStringLiteral("</span>");
    for (int U = From; U < To; ++U) Markup += UnitMarkup(Units[U], U);
    if (Page == PageCount - 1)
      Markup += QStringLiteral("<span class=\"ft\">") + ClosingNote() + QStringLiteral("</span>");
    Document.Pages.append(Markup);
  }
  Document.PageCount = PageCount;
  return Document;
}

struct TCatalogue {
  QList<TSampleDocument> Documents;
  QHash<QString, int> ByLowerId;

  TCatalogue() {
    for (int I = 0; I < SampleTexts::SourceCount; ++I) {
      Documents.append(BuildDocument(SampleTexts::Sources[I]));
      // The value is the document's position in Documents, so the two must be filled in step. Of
      // ids differing only in case, the later one wins.
      ByLowerId.insert(Documents.last().Id.toLower(), I);
    }
  }
};

const TCatalogue &Catalogue() {
  static const TCatalogue Instance;  // built once, thread-safe since C++11
  return Instance;
}

// A small linear congruential generator: the same made-up prose on every run.
class TProseRandom {
public:
  explicit TProseRandom(std::uint32_t ASeed) : FState(ASeed * 2654435761u + 12345u) {}
  // Returns 0 to ABound - 1; ABound must be above zero. The state wraps modulo 2^32, and the shift
  // drops the low bits, which repeat after short periods in such a generator.
  int Next(int ABound) {
    FState = FState * 1664525u + 1013904223u;
    return static_cast<int>((FState >> 8) % static_cast<std::uint32_t>(ABound));
  }

private:
  std::uint32_t FState;
};

// Pieces of plausible sentences about reading, walking and keeping notes.
const char *const ProseStarts[] = {
    "清晨的时候",   "回到家以后",   "翻开本子",     "走过河边的小路", "在图书馆的角落里",
    "下过雨的傍晚", "每周三的下午", "整理旧照片时", "坐在窗前",       "和朋友聊起这件事",
};
const char *const ProseMiddles[] = {
    "我把看到的东西一条一条记下来", "想起了很多年前的一个夏天",     "发现事情比原来想的简单",
    "又读了一遍那篇短文",           "把计划改成了更容易做到的样子", "听见远处有人在练琴",
    "数了数这个月读完的书",         "给花浇了水，顺手拔掉几根杂草", "把表格里的数字重新核对了一遍",
    "在地图上画出明天要走的路线",
};
const char *const ProseEnds[] = {
    "，心里很踏实。",         "，觉得这样也挺好。",       "，于是决定明天早点出门。", "，这一天就算没有白过。",
    "，顺便写下了几句感想。", "，后来才明白其中的道理。", "，窗外的风停了。",         "，天已经黑了。",
};

// N comes from the array itself, so a list can grow without another change, though that alters the
// generated prose.
template <std::size_t N>
QString Pick(TProseRandom &ARandom, const char *const (&AList)[N]) {
  return QString::fromUtf8(AList[ARandom.Next(static_cast<int>(N))]);
}

}  // namespace

QString BoilerPlateSentence(const QString &ATypeTag) {
  return ATypeTag.toUpper() +
         QStringLiteral("文档可能在WAP端浏览体验不佳。建议您优先选择TXT，或下载源文件到本机查看。");
}

QString ClosingNote() { return QStringLiteral("本文由样例文库收录，仅供演示。"); }

const QList<TSampleDocument> &SampleCatalogue() { return Catalogue().Documents; }

// Ignores case. The pointer leads into the shared catalogue, so the caller must not delete it; an
// unknown id gives nullptr.
const TSampleDocument *FindSampleDocument(const QString &AId) {
  const TCatalogue &Instance = Catalogue();
  const auto It = Instance.ByLowerId.constFind(AId.toLower());
  return It == Instance.ByLowerId.constEnd() ? nullptr : &Instance.Documents[*It];
}

// Fills in neither Pages nor PlainText; the text of each page comes from TextOfBenchPage.
TSampleDocument BenchDocumentFacts(int APageCount) {
  TSampleDocument Document;
  Document.Id = QStringLiteral("bench-") + QString::number(APageCount);
  Document.Title = QStringLiteral("生成的长文档（%1页）").arg(APageCount);
  Document.TypeTag = QStringLiteral("txt");
  Document.Synopsis = QStringLiteral("为测量下载速度而生成的文档，每页约一千五百字节的文字。");
  Document.UpDateTime = QStringLiteral("2013-12-31");
  Document.DownCount = 0;
  Document.PageCount = APageCount;
  return Document;
}

QString TextOfBenchPage(int APageCount, int APage) { return TextOfBenchPage(APageCount, APage, 1, 0); }

QString TextOfBenchPage(int APageCount, int APage, int AScale, int ACopy) {
  QString Markup;
  for (int Part = 0; Part < AScale; ++Part) {
    // The blocks of a document are numbered through all its pages, from 1.
    const int Block = (APage - 1) * AScale + Part + 1;
    TProseRandom Random(static_cast<std::uint32_t>(APageCount) * 100003u + static_cast<std::uint32_t>(Block) +
                        static_cast<std::uint32_t>(ACopy) * 2654435761u);
    for (int Paragraph = 0; Paragraph < 4; ++Paragraph) {
      if (Paragraph > 0 || Block > 1) Markup += QStringLiteral("<p>");
      for (int Sentence = 0; Sentence < 6; ++Sentence)
        Markup +=
            Pick(Random, ProseStarts) + QStringLiteral("，") + Pick(Random, ProseMiddles) + Pick(Random, ProseEnds);
      if (Paragraph > 0 || Block > 1) Markup += QStringLiteral("</p>");
    }
  }
  return Markup;
}
