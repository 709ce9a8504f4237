#include "download/SaveEncoding.h"

#include "platform/TextHelpers.h"

namespace SaveEncoding {

QString Name(TSaveEncoding AEncoding) {
  return AEncoding == TSaveEncoding::Utf8 ? QStringLiteral("UTF-8") : QStringLiteral("GBK");
}

TSaveEncoding OfName(const QString &AName) {
  // Only ASCII letters are folded: a name that needs more to match is no name of ours.
  return TextHelpers::AsciiUpper(AName) == QLatin1String("UTF-8") ? TSaveEncoding::Utf8 : TSaveEncoding::Gbk;
}

}  // namespace SaveEncoding
