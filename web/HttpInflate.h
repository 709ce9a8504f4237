#pragma once
// Inflating gzip and deflate response bodies with zlib, with a cap on the inflated size so
// that a small compressed body cannot exhaust memory. Private to web/.

#include <QByteArray>

#include <cstddef>

namespace HttpInflate {

enum class TFormat {
  Gzip,  // one gzip member (RFC 1952)
  Zlib,  // the zlib format (RFC 1950), which HTTP calls "deflate"
};

enum class TResult {
  Ok,       // AOut holds the inflated body
  Corrupt,  // not a complete stream of the format
  OverCap,  // the inflated body would pass ACap bytes
};

// Inflates AIn into AOut. Bytes after the end of the stream are ignored.
TResult Inflate(const QByteArray &AIn, TFormat AFormat, std::size_t ACap, QByteArray &AOut);

}  // namespace HttpInflate
