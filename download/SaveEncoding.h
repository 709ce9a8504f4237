#pragma once
// The encodings a saved document can be written in, and their names as the settings file and
// the settings page write them. Code page 936 (GBK) is the program's own; UTF-8 is what most
// Linux editors take for granted.

#include <QString>

enum class TSaveEncoding {
  Gbk,   // code page 936, "?" for what it cannot hold
  Utf8,  // UTF-8 without a byte-order mark
};

namespace SaveEncoding {

// "GBK" or "UTF-8".
QString Name(TSaveEncoding AEncoding);
// The encoding named AName, ASCII letter case ignored; any other text (the empty one too)
// gives GBK.
TSaveEncoding OfName(const QString &AName);

}  // namespace SaveEncoding
