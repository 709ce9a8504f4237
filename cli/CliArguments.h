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
  enum class TCommand { Help, Version, Search, Get };
  TCommand Command = TCommand::Help;
  bool Offline = false;  // no rules refresh at start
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
};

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
