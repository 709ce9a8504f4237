#pragma once
// The rules file Rolay.ini: its built-in defaults and its loading.

#include "search/WenkuRecords.h"

#include <QString>

// The built-in rule set: every string rule at its default, the elimination list holding the
// one default of EliminatePerl1, wcSearchPageCount 0. Hosts come from the build settings.
TWenkuPerlConfig DefaultWenkuPerlConfig();

// Fills AConfig from the rules file (section "Perl"), each missing key at its default; the
// numbered list EliminatePerl1, EliminatePerl2, ... runs to the first missing or empty key.
// wcSearchPageCount is left as it is. Never fails: a missing file reads as one without keys.
void LoadWenkuPerlConfigFile(const QString &AFileName, TWenkuPerlConfig &AConfig);

// The address of the remote rules file: "http://" + rules host + "/WenkuPerlConfig.txt".
QString RemoteWenkuPerlConfigUrl();
