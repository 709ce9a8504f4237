#include "platform/TextHelpers.h"

namespace TextHelpers {

namespace {

constexpr char16_t AsciiUpperUnit(char16_t AUnit) {
  return (AUnit >= u'a' && AUnit <= u'z') ? char16_t(AUnit - (u'a' - u'A')) : AUnit;
}

}  // namespace

QString TrimControl(const QString &AText) {
  qsizetype First = 0;
  qsizetype Last = AText.size();
  while (First < Last && AText.at(First).unicode() <= 0x20) ++First;
  while (Last > First && AText.at(Last - 1).unicode() <= 0x20) --Last;
  return AText.mid(First, Last - First);
}

QString AsciiUpper(const QString &AText) {
  QString Result = AText;
  for (QChar &C : Result) C = QChar(AsciiUpperUnit(C.unicode()));
  return Result;
}

bool SameIgnoringAsciiCase(const QString &A, const QString &B) {
  if (A.size() != B.size()) return false;
  for (qsizetype I = 0; I < A.size(); ++I)
    if (AsciiUpperUnit(A.at(I).unicode()) != AsciiUpperUnit(B.at(I).unicode())) return false;
  return true;
}

}  // namespace TextHelpers
