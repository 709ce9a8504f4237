#pragma once
// Resolves a link against the address of the page that holds it, as a web browser does
// (absolute links replace the base; relative ones are resolved against its scheme, host and
// path with dot segments removed; characters that may not stand in an address are escaped
// before the query; query and fragment are left as they are).

#include <QString>

// The combined address, or the empty text when the two cannot be combined or the result
// would be longer than 519 characters.
QString CombineUrl(const QString &ABase, const QString &ARelative);
