#pragma once
// The command line's arguments: which command, with what, or the one line that says what is
// wrong with them. Only the form is checked here; what needs the settings or the rules (the
// view addresses, the output folder) is checked by the command before anything is fetched.

#include "download/SaveEncoding.h"
#include "web/Proxy.h"

#include <QString>
#include <QStringList>

#include <optional>

struct TCliArguments {
  enum class TCommand { Help, Version, Search, Get, Check, Rules };
  TCommand Command = TCommand::Help;
  bool Offline = false;  // no rules refresh at start
  bool Verbose = false;  // each request and answer on standard error
  // --proxy URL (Fixed) or --no-proxy (None); none: the settings' proxy.
  std::optional<TProxySetting> Proxy;

  // search
  QString KeyWord;
  qint32 BookType = 0;  // the service's type codes: 0 all, 1 DOC, 2 PDF, 3 PPT, 4 XLS, 5 TXT
  qint32 OrderBy = 0;   // 0 relevance, 1 newest, 2 most downloaded
  int Pages = 0;        // result pages; 0: the settings' count
  bool Json = false;

  // get
  QStringList Targets;                    // document ids and view addresses, as given
  QString OutputFolder;                   // empty: the settings' download folder
  int Jobs = 0;                           // downloads at once; 0: the settings' limit
  std::optional<TSaveEncoding> Encoding;  // of the saved files; none: the settings' encoding
  bool NoContinue = false;                // start over instead of going on from kept places
  QString ArchiveFile;                    // the archive of what was saved, as given; empty: none
  bool SkipDownloaded = false;            // --skip-downloaded (only with an archive)

  // check (KeyWord: the search's keyword, the default one when none is given)
  QString Id;  // the document whose first text page is checked; empty: the first hit's

  // rules
  bool InitLocal = false;  // write the template of Rolay.local.ini
};

namespace CliArguments {
// The keyword check searches for when none is given; the sample service has hits for it.
inline const QString DefaultCheckKeyWord = QStringLiteral("笔记");
}  // namespace CliArguments

struct TCliParseResult {
  TCliArguments Arguments;
  QString Error;  // a usage error in one line; empty when the arguments are good
};

namespace CliArguments {

// AArguments without the program's name.
TCliParseResult Parse(const QStringList &AArguments);

// The text of --help.
QString Usage();

}  // namespace CliArguments
