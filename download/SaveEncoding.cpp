#include "download/SaveEncoding.h"

namespace SaveEncoding {

QString Name(TSaveEncoding AEncoding) {
  return AEncoding == TSaveEncoding::Utf8 ? QStringLiteral("UTF-8") : QStringLiteral("GBK");
}

TSaveEncoding OfName(const QString &AName) {
  // Only ASCII letters are folded: a name that needs more to match is no name of ours.
  QString Upper = AName;
  for (QChar &C : Upper)
    if (C.unicode() >= u'a' && C.unicode() <= u'z') C = QChar(C.unicode() - 32);
  return Upper == QLatin1String("UTF-8") ? TSaveEncoding::Utf8 : TSaveEncoding::Gbk;
}

}  // namespace SaveEncoding
