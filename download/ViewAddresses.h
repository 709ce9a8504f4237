#pragma once
// Document ids out of any text that holds view addresses: one pasted address, pasted lines, a
// paragraph, a page's text, or text and links dropped on the task list.

#include <QString>
#include <QStringList>
#include <QStringView>

namespace ViewAddresses {

// Whether AText has the shape of a document id as the program keeps it in names and lines of
// its own files (a walk's kept place, the archive of what was saved): 1 to 64 ASCII letters,
// digits, "-" and "_", nothing that could end a line or a name.
bool IsBareId(QStringView AText);

// The document ids that the view-address pattern APattern finds in AText: the ViewUrlFileId
// group of every match, in order of appearance, each id once (ASCII letters compared without
// regard to case, as the task list compares them) and none empty. Ids are not trimmed. Empty
// when nothing matches or the pattern has no such group. Throws EPerlRegExError when the
// pattern is empty or does not compile.
QStringList FileIds(const QString &AText, const QString &APattern);

}  // namespace ViewAddresses
