#pragma once
// The check command: one result page for a keyword and the first text page of its first hit
// (or of a given document) read with the live rule set and the program's own parsers, and for
// each rule where it came from, whether it matched and what it found, then a verdict. And the
// rules command: where each rule comes from, and the template of Rolay.local.ini written on
// request.

#include "cli/CliOutput.h"
#include "rules/WenkuPerlConfigFile.h"
#include "search/WenkuRecords.h"

#include <QList>
#include <QString>

class THttpClient;
class TCliInterrupt;
class TSession;

namespace CliCheck {

// One line of the check: a rule (or "EliminatePerl" for the list), where it came from, how it
// fared and what it found.
struct TLine {
  enum class TResult { Ok, Failed, NotChecked };
  QString Rule;
  TRuleSource Source = TRuleSource::BuiltIn;
  TResult Result = TResult::NotChecked;
  QString Found;
};

struct TReport {
  QList<TLine> Lines;
  // Every rule checked matched: a download of the document would go through.
  bool Passed() const;
};

// Reads the first result page for AKeyWord and the first text page of its first hit, or of
// AId when it is not empty, with AClient, and checks every rule of ARules on them.
TReport Check(const TWenkuPerlConfig &ARules, const TRuleSources &ASources, const QString &AKeyWord, const QString &AId,
              THttpClient &AClient);

// The report as printed: a line per rule in columns, then the verdict line.
QStringList ReportLines(const TReport &AReport);

// Runs the check off this thread with ASession's rules and HTTP options, prints the report on
// standard output and returns the exit status: 0 when the report passed, 1 when not; on
// AInterrupt's signal 128 + signal.
int Run(const QString &AKeyWord, const QString &AId, TSession &ASession, const TCliOutput &AOutput,
        TCliInterrupt *AInterrupt);

// The rules command: where each rule of ASession's live set comes from, one per line; with
// AInitLocal, first writes Rolay.local.ini (the template of the live rules) unless one is
// there already. 0, or 1 when the file exists or cannot be written.
int RunRules(bool AInitLocal, TSession &ASession, const TCliOutput &AOutput);

}  // namespace CliCheck
