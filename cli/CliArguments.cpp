/*
 * Turns the command line into a filled TCliArguments or into a one-line usage error, and holds the
 * text of --help. Parse lets QCommandLineParser split the words, answers help and version, checks
 * what the commands share, and then goes through the branch of the one command named. The helpers
 * before it turn typed words into codes and numbers and spell options for the messages. Fields
 * whose options are absent keep the defaults of the header, and several checks below exist to keep
 * a typed value from being mistaken for such a default.
 */
#include "cli/CliArguments.h"

#include "shell/AppSettings.h"

#include <QCommandLineParser>

#include <utility>

namespace {

// One row of a name table: the word typed after an option and the code stored for it. Names lists
// the rows in table order, so the order here is the order a user reads in an error message.
struct TNamedCode {
  const char *Name;
  qint32 Code;
};

// The window's radio buttons and sort labels, by name.
constexpr TNamedCode BookTypes[] = {{"all", 0}, {"txt", 5}, {"doc", 1}, {"pdf", 2}, {"ppt", 3}, {"xls", 4}};
// The codes do not follow the rows: downloads is 2 and newest is 1, so a code must not be taken
// from a row's position.
constexpr TNamedCode Orders[] = {{"relevance", 0}, {"downloads", 2}, {"newest", 1}};

// Compares the typed word with each row in turn. The comparison is exact, so "pdf" gives 2 from
// BookTypes while "PDF" finds nothing. The array is taken by reference so that its length comes
// from its type, and a longer table needs no change here.
template <std::size_t N>
bool CodeOf(const TNamedCode (&ATable)[N], const QString &AName, qint32 &ACode) {
  for (const TNamedCode &Entry : ATable)
    if (AName == QLatin1String(Entry.Name)) {
      ACode = Entry.Code;
      return true;
    }
  // On a miss ACode is left as it was, so the caller's default survives.
  return false;
}

// Joins the words of a table for an error message; Orders gives "relevance, downloads, newest". It
// reads the same table as CodeOf, so the message and the check cannot drift apart.
template <std::size_t N>
QString Names(const TNamedCode (&ATable)[N]) {
  QStringList Result;
  for (const TNamedCode &Entry : ATable) Result << QLatin1String(Entry.Name);
  return Result.join(QStringLiteral(", "));
}

// A whole decimal number from AMin to AMax; false for anything else.
bool NumberIn(const QString &AText, int AMin, int AMax, int &AValue) {
  bool Ok = false;
  // The base is fixed at 10, so "010" is ten and "0x10" is refused. A number too large for an int
  // clears Ok as well.
  const int Value = AText.toInt(&Ok, 10);
  // toInt takes a leading plus sign, so "+5" has to be turned away here.
  if (!Ok || Value < AMin || Value > AMax || AText.startsWith(u'+')) return false;
  // Written only after the tests, so AValue keeps its default when the text is refused.
  AValue = Value;
  return true;
}

// An option as it is typed: "-o" for a letter, "--encoding" for a word.
QString Spelt(const QCommandLineOption &AOption) {
  // The first name given to the option decides, not the one the user typed: {"o", "output"} is
  // told as "-o" even after --output. Changing the order of the names in Parse changes the
  // messages.
  const QString Name = AOption.names().constFirst();
  return (Name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + Name;
}

}  // namespace

namespace CliArguments {

// The order of the checks decides which error is told when several apply: the parser's own, a
// missing command, an option that belongs to check or rules, the proxy, and then the command's
// own. Callers must look at Error before Arguments, because after an error the fields may be half
// filled and Command may still be Help, its default.
TCliParseResult Parse(const QStringList &AArguments) {
  TCliParseResult Result;
  // A reference into Result, so whatever is set through it is already part of the value returned.
  TCliArguments &A = Result.Arguments;
  // Hands back a copy of Result with the error set, so that one return statement ends Parse with a
  // message.
  auto Fail = [&Result](const QString &AError) {
    Result.Error = AError;
    return Result;
  };

  QCommandLineParser Parser;
  // The descriptions stay empty here and below because the parser's generated help is not used;
  // Usage holds that text.
  const QCommandLineOption Help({QStringLiteral("h"), QStringLiteral("help")}, QString());
  const QCommandLineOption Version(QStringLiteral("version"), QString());
  const QCommandLineOption Offline(QStringLiteral("offline"), QString());
  // The third argument, a name for the value, is what makes an option take one. Without it "--type
  // pdf" would leave pdf among the positional words; with it, a --type at the very end of the line
  // is a parse error.
  const QCommandLineOption Type(QStringLiteral("type"), QString(), QStringLiteral("type"));
  const QCommandLineOption Order(QStringLiteral("order"), QString(), QStringLiteral("order"));
  const QCommandLineOption Pages(QStringLiteral("pages"), QString(), QStringLiteral("n"));
  const QCommandLineOption Json(QStringLiteral("json"), QString());
  const QCommandLineOption Output({QStringLiteral("o"), QStringLiteral("output")}, QString(), QStringLiteral("folder"));
  const QCommandLineOption Jobs({QStringLiteral("j"), QStringLiteral("jobs")}, QString(), QStringLiteral("n"));
  const QCommandLineOption Encoding(QStringLiteral("encoding"), QString(), QStringLiteral("encoding"));
  const QCommandLineOption NoContinue(QStringLiteral("no-continue"), QString());
  const QCommandLineOption Archive(QStringLiteral("archive"), QString(), QStringLiteral("file"));
  const QCommandLineOption SkipDownloaded(QStringLiteral("skip-downloaded"), QString());
  const QCommandLineOption Verbose({QStringLiteral("v"), QStringLiteral("verbose")}, QString());
  const QCommandLineOption Id(QStringLiteral("id"), QString(), QStringLiteral("id"));
  const QCommandLineOption InitLocal(QStringLiteral("init-local"), QString());
  const QCommandLineOption ProxyOption(QStringLiteral("proxy"), QString(), QStringLiteral("url"));
  const QCommandLineOption NoProxy(QStringLiteral("no-proxy"), QString());
  Parser.addOptions({Help, Version, Offline, Type, Order, Pages, Json, Output, Jobs, Encoding, NoContinue, Archive,
                     SkipDownloaded, Verbose, Id, InitLocal, ProxyOption, NoProxy});
  // parse returns false on an error, where process would print it and end the program. It skips
  // the first entry as the program's name, so one is put in front; otherwise the first real
  // argument would be lost.
  if (!Parser.parse(QStringList{QStringLiteral("pagelift-cli")} + AArguments)) {
    QString Error = Parser.errorText();  // "Unknown option 'x'.": one sentence of a line
    // The other messages of Parse end without a full stop, so the parser's is taken off.
    if (Error.endsWith(u'.')) Error.chop(1);
    return Fail(Error);
  }

  // Looked at before the command, so "search --help" gives the help and no complaint about a
  // missing keyword. With --help and --version together, help wins. An unknown option beside them
  // has already failed above.
  if (Parser.isSet(Help)) {
    A.Command = TCliArguments::TCommand::Help;
    return Result;
  }
  if (Parser.isSet(Version)) {
    A.Command = TCliArguments::TCommand::Version;
    return Result;
  }
  QStringList Positional = Parser.positionalArguments();
  if (Positional.isEmpty()) return Fail(QStringLiteral("no command given (search, get, check or rules)"));
  // Taken out of the list, so that Positional holds only the command's own words and the counts
  // below need no offset.
  const QString Command = Positional.takeFirst();
  A.Offline = Parser.isSet(Offline);
  A.Verbose = Parser.isSet(Verbose);
  // The options of check and rules belong to them alone (an unknown command is told below).
  const bool Known = QStringList{"search", "get", "check", "rules"}.contains(Command);
  // Ties an option to the one command that takes it: "rules --id 5" is answered with "--id is an
  // option of check, not of rules".
  const std::pair<const QCommandLineOption *, const char *> OwnOptions[] = {{&Id, "check"}, {&InitLocal, "rules"}};
  for (const auto &[Option, Owner] : OwnOptions)
    if (Known && Command != QLatin1String(Owner) && Parser.isSet(*Option))
      return Fail(
          QStringLiteral("%1 is an option of %2, not of %3").arg(Spelt(*Option), QLatin1String(Owner), Command));
  // Tested before either is applied; otherwise --proxy, which is handled last, would silently win.
  if (Parser.isSet(ProxyOption) && Parser.isSet(NoProxy))
    return Fail(QStringLiteral("--proxy and --no-proxy exclude each other"));
  // With neither option given, Proxy stays without a value, which is how the settings' proxy is
  // asked for.
  if (Parser.isSet(NoProxy)) A.Proxy = TProxySetting::Direct();
  if (Parser.isSet(ProxyOption)) {
    // Never the address in the message: it may hold a password.
    TProxy Read;
    // Read serves this test only; what is kept is the address as it was typed.
    if (!Proxy::ParseAddress(Parser.value(ProxyOption), Read))
      return Fail(
          QStringLiteral("--proxy takes http://HOST:PORT or socks5://HOST:PORT, with an optional USER:PASSWORD@"));
    A.Proxy = TProxySetting::Fixed(Parser.value(ProxyOption));
  }

  if (Command == QLatin1String("search")) {
    A.Command = TCliArguments::TCommand::Search;
    // An option of get is an error here and is not ignored, so nobody believes it took effect.
    // --id and --init-local need no place in the list, since the loop over OwnOptions has dealt
    // with them.
    for (const QCommandLineOption *Other : {&Output, &Jobs, &Encoding, &NoContinue, &Archive, &SkipDownloaded})
      if (Parser.isSet(*Other)) return Fail(QStringLiteral("%1 is an option of get, not of search").arg(Spelt(*Other)));
    // Two words without quotes arrive as two entries and are refused rather than joined, since
    // joining would guess at the blanks between them.
    if (Positional.size() != 1)
      return Fail(QStringLiteral("search takes one keyword (quote a keyword that holds blanks)"));
    A.KeyWord = Positional.first();
    // CodeOf writes straight into BookType, so "--type xls" makes it 4. Without --type it is not
    // called and the code stays 0.
    if (Parser.isSet(Type) && !CodeOf(BookTypes, Parser.value(Type), A.BookType))
      return Fail(QStringLiteral("--type takes one of %1, not \"%2\"").arg(Names(BookTypes), Parser.value(Type)));
    if (Parser.isSet(Order) && !CodeOf(Orders, Parser.value(Order), A.OrderBy))
      return Fail(QStringLiteral("--order takes one of %1, not \"%2\"").arg(Names(Orders), Parser.value(Order)));
    // The range begins at 1 because 0 in Pages stands for the settings' count; "--pages 0" must
    // not pass for that.
    if (Parser.isSet(Pages) && !NumberIn(Parser.value(Pages), 1, 1000, A.Pages))
      return Fail(
          QStringLiteral("--pages takes a number of result pages from 1 to 1000, not \"%1\"").arg(Parser.value(Pages)));
    A.Json = Parser.isSet(Json);
    return Result;
  }

  if (Command == QLatin1String("get")) {
    A.Command = TCliArguments::TCommand::Get;
    // These four have a long name only, so a fixed "--" spells them rightly. An option whose first
    // name is a letter would need Spelt.
    for (const QCommandLineOption *Other : {&Type, &Order, &Pages, &Json})
      if (Parser.isSet(*Other))
        return Fail(QStringLiteral("--%1 is an option of search, not of get").arg(Other->names().constFirst()));
    if (Positional.isEmpty()) return Fail(QStringLiteral("get wants at least one document id or view address"));
    A.Targets = Positional;
    A.NoContinue = Parser.isSet(NoContinue);
    A.SkipDownloaded = Parser.isSet(SkipDownloaded);
    if (Parser.isSet(Archive)) {
      A.ArchiveFile = Parser.value(Archive);
      // An empty ArchiveFile means that no archive is kept, so an empty value (from an unset shell
      // variable, say) must fail here and not quietly drop the archive.
      if (A.ArchiveFile.isEmpty()) return Fail(QStringLiteral("--archive wants a file"));
    }
    // Without its archive the command line knows of nothing saved before: the skip would
    // pass over nothing, silently.
    if (A.SkipDownloaded && A.ArchiveFile.isEmpty())
      return Fail(QStringLiteral("--skip-downloaded wants --archive FILE, the record of what was saved"));
    if (Parser.isSet(Output)) {
      A.OutputFolder = Parser.value(Output);
      // Empty would otherwise be read as the settings' download folder.
      if (A.OutputFolder.isEmpty()) return Fail(QStringLiteral("-o wants a folder"));
    }
    // In the message the limit is filled in first and the user's text last, so a percent sign and
    // digit in that text are not taken for a place to fill.
    if (Parser.isSet(Jobs) && !NumberIn(Parser.value(Jobs), 1, TAppSettings::MaxRunningTasksLimit, A.Jobs))
      return Fail(QStringLiteral("-j takes a number of downloads at once from 1 to %1, not \"%2\"")
                      .arg(TAppSettings::MaxRunningTasksLimit)
                      .arg(Parser.value(Jobs)));
    if (Parser.isSet(Encoding)) {
      // Only the two names themselves: the settings file reads anything else as GBK, but a
      // misspelt option must not save a batch in an encoding nobody asked for.
      const QString Name = Parser.value(Encoding);
      // Encoding stays without a value when neither name fits, and the test after the loop relies
      // on that. Inside the loop Known is an encoding and hides the bool of the same name above.
      for (const TSaveEncoding Known : {TSaveEncoding::Gbk, TSaveEncoding::Utf8})
        if (Name.compare(SaveEncoding::Name(Known), Qt::CaseInsensitive) == 0) A.Encoding = Known;
      if (!A.Encoding) return Fail(QStringLiteral("--encoding takes GBK or UTF-8, not \"%1\"").arg(Name));
    }
    return Result;
  }

  if (Command == QLatin1String("check") || Command == QLatin1String("rules")) {
    // check and rules share this branch because they refuse the same ten options; they part again
    // after the loop.
    const bool Check = Command == QLatin1String("check");
    A.Command = Check ? TCliArguments::TCommand::Check : TCliArguments::TCommand::Rules;
    for (const QCommandLineOption *Other :
         {&Type, &Order, &Pages, &Json, &Output, &Jobs, &Encoding, &NoContinue, &Archive, &SkipDownloaded})
      if (Parser.isSet(*Other)) return Fail(QStringLiteral("%1 is no option of %2").arg(Spelt(*Other), Command));
    if (!Check) {
      if (!Positional.isEmpty()) return Fail(QStringLiteral("rules takes no arguments, only --init-local"));
      A.InitLocal = Parser.isSet(InitLocal);
      return Result;
    }
    if (Positional.size() > 1)
      return Fail(QStringLiteral("check takes one keyword at most (quote a keyword that holds blanks)"));
    // The default is put in here, so the code that runs the check need not know whether a keyword
    // was typed.
    A.KeyWord = Positional.isEmpty() ? DefaultCheckKeyWord : Positional.first();
    if (Parser.isSet(Id)) {
      A.Id = Parser.value(Id);
      // An empty Id means the first hit's document, so an empty value must not slip through as
      // that.
      if (A.Id.isEmpty()) return Fail(QStringLiteral("--id wants a document id"));
    }
    return Result;
  }

  // Reached only by a word that is none of the four commands. Known was false for it, so "foo --id
  // 5" ends here and is not told that --id belongs to check.
  return Fail(QStringLiteral("unknown command \"%1\" (search, get, check or rules)").arg(Command));
}

// The text is written by hand and takes nothing from the tables or limits above. A new type or
// order name, or a change of MaxRunningTasksLimit (the "1 to 10" of --jobs), has to be made here
// too. It ends with a line feed of its own.
QString Usage() {
  return QStringLiteral(
      "Usage: pagelift-cli [OPTIONS] search KEYWORD [--type TYPE] [--order ORDER] [--pages N] [--json]\n"
      "       pagelift-cli [OPTIONS] get ID-OR-VIEW-ADDRESS... [-o FOLDER] [-j N] [--encoding ENC]\n"
      "                [--no-continue] [--archive FILE [--skip-downloaded]]\n"
      "       pagelift-cli [OPTIONS] check [KEYWORD] [--id ID]\n"
      "       pagelift-cli [OPTIONS] rules [--init-local]\n"
      "       pagelift-cli --help | --version\n"
      "       OPTIONS: [--offline] [-v] [--proxy URL | --no-proxy]\n"
      "\n"
      "Searches the document service's catalogue and saves documents' text, as the Pagelift\n"
      "window does, with its settings (Config.ini) and its rules (Rolay.ini).\n"
      "\n"
      "Commands:\n"
      "  search KEYWORD  the hits, one per line: title, type, pages, downloads, date and id,\n"
      "                  separated by tabs; with --json one JSON object per line\n"
      "  get ID-OR-VIEW-ADDRESS...\n"
      "                  saves each document as a .txt file, named as the window names it;\n"
      "                  prints the path of each saved file, progress goes to standard error;\n"
      "                  a document that stops short (a page that keeps failing) is saved as\n"
      "                  far as it went and reported incomplete. Each unfinished document\n"
      "                  keeps its place in FOLDER (.pagelift-ID.resume): the same get into the\n"
      "                  same folder goes on from its page (\"resuming at page N of M\")\n"
      "  check [KEYWORD] fetches one result page for KEYWORD (default 笔记) and the first text\n"
      "                  page of its first hit (or of --id ID), and tells for each rule where it\n"
      "                  comes from (built-in, Rolay.ini, Rolay.local.ini), whether it matched\n"
      "                  and what it found, then a verdict: exit status 0 when everything a\n"
      "                  download needs matched, else 1\n"
      "  rules           where each rule comes from; with --init-local it writes\n"
      "                  Rolay.local.ini beside Rolay.ini (never over one that exists): every\n"
      "                  rule commented out, ready to mend. Rules there win over Rolay.ini,\n"
      "                  which the rules refresh replaces, and are never written by it\n"
      "\n"
      "Options:\n"
      "  --type TYPE       all, txt, doc, pdf, ppt or xls (default all)\n"
      "  --order ORDER     relevance, downloads or newest (default relevance)\n"
      "  --pages N         result pages to read (default: the settings' count)\n"
      "  --json            JSON lines instead of text\n"
      "  -o, --output FOLDER  save into FOLDER (default: the settings' download folder)\n"
      "  -j, --jobs N      downloads at once, 1 to 10 (default: the settings' limit)\n"
      "  --encoding ENC    GBK or UTF-8, the saved files' encoding (default: the settings')\n"
      "  --no-continue     start every document at its first page, dropping kept places\n"
      "  --archive FILE    skip the documents whose ids FILE holds (\"ID: already\n"
      "                    downloaded\"), and add the id of each document saved complete;\n"
      "                    FILE is plain text, one id a line, made when missing\n"
      "  --skip-downloaded skip what was downloaded (with --archive, which does so already)\n"
      "  --id ID           check: the document whose first text page is read\n"
      "  --offline         no refresh of the rules at start\n"
      "  -v, --verbose     each request line, its status, each redirect and its time on\n"
      "                    standard error\n"
      "  --proxy URL       fetch through this proxy: http://HOST:PORT or socks5://HOST:PORT\n"
      "                    (the proxy looks the service's name up), with USER:PASSWORD@\n"
      "                    before HOST when it wants them (default: the settings' proxy,\n"
      "                    at first the system's: the desktop's, else https_proxy,\n"
      "                    http_proxy, all_proxy and no_proxy as curl reads them)\n"
      "  --no-proxy        fetch directly, whatever the settings and the environment say\n"
      "  -h, --help        this text\n"
      "  --version         the program's version\n"
      "\n"
      "Exit status: 0 everything asked for was saved or skipped as downloaded (or found);\n"
      "1 a download failed or is incomplete, a search found nothing, the archive could not\n"
      "be written, a rule did not match (check) or Rolay.local.ini could not be written\n"
      "(rules --init-local); 2 a usage error, or an archive that cannot be read or written,\n"
      "before anything is fetched; 130 stopped by Ctrl-C (143 by SIGTERM), after removing\n"
      "what was half written and keeping each unfinished document's place.\n");
}

}  // namespace CliArguments
