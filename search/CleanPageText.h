#pragma once
// CleanPageText: the service's markup as plain text, for the titles and synopses of search
// hits and the text of a document's pages.

#include <QString>

// A fragment of the service's markup as plain text: line-break and paragraph tags become
// CR LF, other tags vanish, nine entities are decoded. Never throws; safe on any thread.
QString CleanPageText(const QString &ASource);
