#pragma once
// The sample catalogue: a few dozen short documents of our own writing (essays, notes, plans,
// tables described in words) with the facts a search result shows, each cut into the text
// blocks of its mobile pages. Also the generated documents of any length that benchmarks ask
// for ("bench-500": 500 pages).

#include <QList>
#include <QString>
#include <QStringList>

struct TSampleDocument {
  QString Id;          // the document's identifier: 24 hexadecimal digits, or "bench-<pages>"
  QString Title;       // plain text
  QString TypeTag;     // "txt", "doc", "pdf", "ppt", "xls", or a type the program does not know
  QString Synopsis;    // plain text
  QString UpDateTime;  // "2012-03-15"
  int DownCount = 0;
  int PageCount = 0;         // number of mobile text pages
  bool BoilerPlate = false;  // the first page opens with the mobile site's tip sentence
  // The markup of each page's text block, as the mobile page carries it between its text
  // division and the page anchor: paragraphs, line breaks, emphasis and entities.
  QStringList Pages;
  // The document's text as a reader sees it: paragraphs and lines joined by CR LF, without
  // the tip sentence and the closing note that the rules file removes.
  QString PlainText;
};

// The mobile site's tip, as it opens the first page of some documents ("PDF文档可能在WAP端…").
QString BoilerPlateSentence(const QString &ATypeTag);
// The closing note on the last page of every catalogue document.
QString ClosingNote();

// Every document of the catalogue, in catalogue order. Built once; safe to read from any thread.
const QList<TSampleDocument> &SampleCatalogue();

// The catalogue document with the identifier AId (letter case ignored), or nullptr.
const TSampleDocument *FindSampleDocument(const QString &AId);

// The generated document "bench-<APageCount>": APageCount pages of made-up prose, the same
// on every call. Only its facts; TextOfBenchPage gives the pages one by one.
TSampleDocument BenchDocumentFacts(int APageCount);
// The text block of page APage (counted from 1) of a generated document.
QString TextOfBenchPage(int APageCount, int APage);
// The same for the larger forms "bench-<pages>x<scale>" and "bench-<pages>x<scale>-<copy>":
// each page is AScale blocks long (scale 1 is the block above), and a copy number above 0
// gives other prose of about the same length, so that many documents differ.
QString TextOfBenchPage(int APageCount, int APage, int AScale, int ACopy);
// The largest generated document served.
constexpr int MaxBenchPages = 100000;
// The largest scale and copy number of a generated document.
constexpr int MaxBenchScale = 16;
constexpr int MaxBenchCopy = 99999;
