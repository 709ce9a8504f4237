/*
 * Recognises bare document ids and collects the distinct ids a pattern finds in a text.
 */
#include "download/ViewAddresses.h"

#include "platform/TextHelpers.h"
#include "web/PerlRegEx.h"

#include <QSet>

namespace ViewAddresses {

bool IsBareId(QStringView AText) {
  if (AText.isEmpty() || AText.size() > 64) return false;
  for (const QChar Char : AText) {
    const char16_t Unit = Char.unicode();
    // Explicit ranges keep out non-ASCII letters and digits, which a Unicode-aware test would
    // accept.
    if (!((Unit >= u'a' && Unit <= u'z') || (Unit >= u'A' && Unit <= u'Z') || (Unit >= u'0' && Unit <= u'9') ||
          Unit == u'-' || Unit == u'_'))
      return false;
  }
  return true;
}

QStringList FileIds(const QString &AText, const QString &APattern) {
  QStringList Ids;
  if (AText.isEmpty()) return Ids;
  TPerlRegEx RegEx;
  RegEx.SetRegEx(APattern);
  RegEx.SetSubject(AText);
  bool Matched = RegEx.Match();
  const int Group = RegEx.NamedGroup(QStringLiteral("ViewUrlFileId"));
  if (Group < 0) return Ids;
  QSet<QString> Seen;
  for (; Matched; Matched = RegEx.MatchAgain()) {
    const QString Id = RegEx.Group(Group);
    if (Id.isEmpty()) continue;
    // The folded key serves only the comparison: "Ab1" followed by "aB1" yields one id, spelled
    // "Ab1" as first seen.
    const QString Key = TextHelpers::AsciiUpper(Id);
    if (Seen.contains(Key)) continue;
    Seen.insert(Key);
    Ids.append(Id);
  }
  return Ids;
}

}  // namespace ViewAddresses
