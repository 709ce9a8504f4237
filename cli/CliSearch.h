#pragma once
// The search command: one search worker over the result pages, as the window's search tab
// starts it, and each hit printed as it comes, as a line of text or a JSON object.

#include "cli/CliOutput.h"
#include "search/WenkuRecords.h"
#include "web/HttpClient.h"

class TCliInterrupt;
class TSession;

namespace CliSearch {

struct TRequest {
  QString KeyWord;
  qint32 BookType = 0;
  qint32 OrderBy = 0;
  int Pages = 5;
  bool Json = false;
};

// One hit as a line of text: title, type, pages, downloads, date and id, separated by tabs.
// Tabs and line breaks inside a field become blanks; the type is "txt", "doc", "pdf", "ppt",
// "xls" or "-"; pages and downloads are the numbers the result page gave.
QString HitLine(const TWenkuFile &AHit);
// The same as one compact JSON object (with the synopsis besides); pages and downloads are
// numbers when the page gave numbers.
QByteArray HitJson(const TWenkuFile &AHit);

// Runs the search with ASession's rule set and HTTP options (TSession::StartSearch) and prints the hits on standard output. Returns the exit
// status: 0 with hits, 1 without; on AInterrupt's signal it stops and returns 128 + signal.
int Run(const TRequest &ARequest, TSession &ASession, const TCliOutput &AOutput, TCliInterrupt *AInterrupt);

}  // namespace CliSearch
