#pragma once
// Document ids out of any text that holds view addresses: one pasted address, pasted lines, a
// paragraph, a page's text, or text and links dropped on the task list.

#include <QString>
#include <QStringList>

namespace ViewAddresses {

// The document ids that the view-address pattern APattern finds in AText: the ViewUrlFileId
// group of every match, in order of appearance, each id once (ASCII letters compared without
// regard to case, as the task list compares them) and none empty. Ids are not trimmed. Empty
// when nothing matches or the pattern has no such group. Throws EPerlRegExError when the
// pattern is empty or does not compile.
QStringList FileIds(const QString &AText, const QString &APattern);

}  // namespace ViewAddresses
