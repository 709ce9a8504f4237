#pragma once
// Made-up pages in the markup the program reads from the service: a mobile text page (the
// text block of one page of a document, and the whole page around it) and a search result
// page. Made from a fixed seed, so every run measures the same bytes.

#include <QString>

#include <cstdint>

namespace SamplePages {

// A small linear congruential generator: the same sequence on every platform.
class TSampleRandom {
public:
  explicit TSampleRandom(std::uint32_t ASeed) : FState(ASeed) {}
  // A number from 0 to ABound - 1.
  int Next(int ABound) {
    FState = FState * 1664525u + 1013904223u;
    return static_cast<int>((FState >> 8) % static_cast<std::uint32_t>(ABound));
  }
  bool OneIn(int AN) { return Next(AN) == 0; }

private:
  std::uint32_t FState;
};

// Common characters of Chinese prose.
inline const QString &CommonCharacters() {
  static const QString Characters = QStringLiteral(
      "的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也"
      "能下过子说产种面而方后多定行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实"
      "加量都两体制机当使点从业本去把性好应开它合还因由其些然前外天政四日那社义事平形相全表间样"
      "与关各重新线内数正心反你明看原又么利比或但质气第向道命此变条只没结解问意建月公无系军很情"
      "者最立代想已通并提直题党程展五果料象员革位入常文总次品式活设及管特件长求老头基资边流路级");
  return Characters;
}

// One sentence of 6 to 29 characters, now and then with digits or a Latin word, ending in a
// full-width comma or stop.
inline QString Sentence(TSampleRandom &ARandom) {
  const QString &Pool = CommonCharacters();
  QString Text;
  const int Length = 6 + ARandom.Next(24);
  for (int I = 0; I < Length; ++I) {
    if (ARandom.OneIn(40))
      Text += QString::number(1990 + ARandom.Next(30));
    else if (ARandom.OneIn(60))
      Text += QStringLiteral(" PDF ");
    else
      Text += Pool.at(ARandom.Next(static_cast<int>(Pool.size())));
  }
  Text += ARandom.OneIn(3) ? QStringLiteral("。") : QStringLiteral("，");
  return Text;
}

// The text block of one mobile text page: paragraphs in <p> tags, line-break tags, a bold
// phrase or a quotation here and there, and the entities such pages carry, up to about
// AUtf8Bytes bytes of UTF-8.
inline QString MobileTextBlock(int AUtf8Bytes, std::uint32_t ASeed = 1) {
  TSampleRandom Random(ASeed);
  QString Block;
  qsizetype Bytes = 0;
  while (Bytes < AUtf8Bytes) {
    QString Paragraph = QStringLiteral("<p class=\"txt\">&nbsp;&nbsp;");
    const int Sentences = 2 + Random.Next(6);
    for (int S = 0; S < Sentences; ++S) {
      if (Random.OneIn(8))
        Paragraph += QStringLiteral("&quot;") + Sentence(Random) + QStringLiteral("&quot;");
      else if (Random.OneIn(10))
        Paragraph += QStringLiteral("<b>") + Sentence(Random) + QStringLiteral("</b>");
      else if (Random.OneIn(12))
        Paragraph += Sentence(Random) + QStringLiteral("<br/>");
      else if (Random.OneIn(20))
        Paragraph += QStringLiteral("A&amp;B &lt;") + Sentence(Random) + QStringLiteral("&gt;");
      else
        Paragraph += Sentence(Random);
    }
    Paragraph += QStringLiteral("</p>\r\n");
    Bytes += Paragraph.toUtf8().size();
    Block += Paragraph;
  }
  return Block;
}

// A whole mobile text page around a text block, with the next-page link and the page numbers
// where the built-in rules look for them.
inline QString MobileTextPage(const QString &ATextBlock, int APageNum, int APageCount) {
  return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>") +
         QStringLiteral("文档</title></head><body><div class=\"hd\">文档 第%1页</div>\r\n").arg(APageNum) +
         QStringLiteral("<div class=\"ptb45 bgcolor1\">") + ATextBlock +
         QStringLiteral("<a name=\"page\"></a><div class=\"pager\">") +
         QStringLiteral("<a accesskey=\"6\" href=\"/view/0a1b2c3d4e?pn=%1\">下页</a> ").arg(APageNum + 1) +
         QStringLiteral("第%1/%2页</div></body></html>\r\n").arg(APageNum).arg(APageCount);
}

// One hit of a search result page, in the markup that the built-in FileListPerl cuts apart.
inline QString SearchHit(TSampleRandom &ARandom, const QString &AWebHost, int AIndex) {
  static const char *const Types[] = {"doc", "pdf", "ppt", "xls", "txt"};
  const QString Id =
      QStringLiteral("%1").arg(0x3a5f0000u + static_cast<unsigned>(AIndex) * 7919u, 8, 16, QLatin1Char('0'));
  return QStringLiteral("<dl class=\"result\">\r\n<dt class=\"logFirstClickTime\">") +
         QStringLiteral("<span title=\"%1\" class=\"ic ic-%1\"></span>\r\n")
             .arg(QLatin1String(Types[ARandom.Next(5)])) +
         QStringLiteral("<a href=\"http://%1/view/%2.html\" title=\"\" target=\"_blank\">").arg(AWebHost, Id) +
         Sentence(ARandom) + QStringLiteral("<em>文档</em>") + Sentence(ARandom) +
         QStringLiteral("</a></dt>\r\n<dd><div class=\"detail\"><span class=\"ml12 gray\">") +
         QStringLiteral("20%1-0%2-1%3</span>\r\n")
             .arg(10 + ARandom.Next(10))
             .arg(1 + ARandom.Next(9))
             .arg(ARandom.Next(10)) +
         QStringLiteral("<p class=\"summary\">") + Sentence(ARandom) + Sentence(ARandom) + Sentence(ARandom) +
         QStringLiteral("</p>\r\n<div class=\"detail-info\">评分:4.") + QString::number(ARandom.Next(10)) +
         QStringLiteral(" <span class=\"ml12\">下载: %1次<b>|</b></span>").arg(ARandom.Next(9000)) +
         QStringLiteral("<span class=\"ml12\">共%1页</span></div></div></dd></dl>\r\n").arg(1 + ARandom.Next(300));
}

// A search result page with AHits hits after the line that the built-in ListRangePerl looks
// for, between a page head and foot of the usual weight.
inline QString SearchResultPage(const QString &AWebHost, int AHits = 10, std::uint32_t ASeed = 7) {
  TSampleRandom Random(ASeed);
  QString Page = QStringLiteral(
      "<!DOCTYPE html><html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
      "charset=gbk\"><title>文档搜索</title>\r\n<link rel=\"stylesheet\" href=\"/css/s.css\">");
  for (int I = 0; I < 40; ++I)
    Page += QStringLiteral("<script>var s%1=function(a,b){return a<b?a:b};</script>\r\n").arg(I);
  Page += QStringLiteral("</head><body><div class=\"nav\">");
  for (int I = 0; I < 30; ++I)
    Page += QStringLiteral("<a href=\"/list/%1\">").arg(I) + Sentence(Random) + QStringLiteral("</a>");
  Page += QStringLiteral("</div>\r\n<div class=\"search-info\">关于\"文档\"的检索结果共") +
          QString::number(1000 + Random.Next(9000)) + QStringLiteral("条,当前页显示1-%1</div>\r\n").arg(AHits);
  for (int I = 0; I < AHits; ++I) Page += SearchHit(Random, AWebHost, I);
  Page += QStringLiteral("<div class=\"page\">");
  for (int I = 1; I <= 10; ++I)
    Page += QStringLiteral("<a href=\"/search?word=x&pn=%1\">%2</a>").arg(I * 10).arg(I + 1);
  Page += QStringLiteral("</div><div class=\"footer\">&copy;2011 ") + Sentence(Random) +
          QStringLiteral("</div></body></html>\r\n");
  return Page;
}

}  // namespace SamplePages
