#pragma once
// The rules file Rolay.ini: its built-in defaults and its loading.

#include "search/WenkuRecords.h"

#include <QByteArray>
#include <QMap>
#include <QString>

// The built-in rule set: every string rule at its default, the elimination list holding the
// one default of EliminatePerl1, wcSearchPageCount 0. Hosts come from the build settings.
TWenkuPerlConfig DefaultWenkuPerlConfig();

// Fills AConfig from the rules file (section "Perl"), each missing key at its default; the
// numbered list EliminatePerl1, EliminatePerl2, ... runs to the first missing or empty key.
// wcSearchPageCount is left as it is. Never fails: a missing file reads as one without keys.
void LoadWenkuPerlConfigFile(const QString &AFileName, TWenkuPerlConfig &AConfig);

// Where a rule of the live set came from.
enum class TRuleSource { BuiltIn, RulesFile, LocalFile };

// The source of each rule of a loaded set, by its key as the files write it ("PageTextPerl");
// the numbered elimination list is one entry, "EliminatePerl".
using TRuleSources = QMap<QString, TRuleSource>;

// The name a source goes by on the command line and in the README: "built-in", "Rolay.ini",
// "Rolay.local.ini".
QString RuleSourceName(TRuleSource ASource);

// Rolay.local.ini in the folder of the rules file AFileName: the rules a user mends by hand,
// which the updater never writes.
QString LocalWenkuPerlConfigFileName(const QString &AFileName);

// The rule set from the rules file and the local file over it: each key present in the local
// file (section "Perl", the same reading rules: an empty value is empty) wins over the rules
// file and the built-in default. The elimination list is one rule: when the local file holds
// EliminatePerl1 (empty or not), the whole list is read from it, else from the rules file.
// ASources, when given, receives where each rule came from. Never fails; either file may be
// missing.
void LoadWenkuPerlConfigFiles(const QString &AFileName, const QString &ALocalFileName, TWenkuPerlConfig &AConfig,
                              TRuleSources *ASources = nullptr);

// How many rules of ASources come from the local file.
int LocalRuleCount(const TRuleSources &ASources);

// The text of a new local file, in code page 936: a few lines that say what the file does and
// every rule of AConfig (the rule set in force) as a line commented out, ready to be mended.
QByteArray LocalRulesTemplate(const TWenkuPerlConfig &AConfig);

// The address of the remote rules file for the rules host of the build settings.
QString RemoteWenkuPerlConfigUrl();
// The same for a rules host written "host[:port]" (plain http), "http://host[:port]" or
// "https://host[:port]".
QString RemoteWenkuPerlConfigUrlFor(const QString &ARulesHost);
