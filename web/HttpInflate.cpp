/*
 * Inflates a whole body in one call: input goes to zlib piece by piece, output comes back through
 * a fixed chunk, and each chunk is checked against the cap before it joins AOut. AOut is left
 * empty unless the result is Ok.
 */
#include "web/HttpInflate.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace HttpInflate {

TResult Inflate(const QByteArray &AIn, TFormat AFormat, std::size_t ACap, QByteArray &AOut) {
  AOut.clear();
  z_stream Stream{};
  // 15 is zlib's largest window; adding 16 makes it expect a gzip header and trailer in place of
  // the zlib ones.
  const int WindowBits = AFormat == TFormat::Gzip ? 15 + 16 : 15;
  if (inflateInit2(&Stream, WindowBits) != Z_OK) return TResult::Corrupt;
  struct TEnd {
    z_stream *S;
    ~TEnd() { inflateEnd(S); }
  } End{&Stream};

  Stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(AIn.constData()));
  const std::size_t InSize = static_cast<std::size_t>(AIn.size());
  std::size_t InDone = 0;
  constexpr std::size_t Step = 64 * 1024;
  char Chunk[Step];
  for (;;) {
    // zlib counts in uInt; feed the input in pieces that fit.
    if (Stream.avail_in == 0 && InDone < InSize) {
      const std::size_t Piece = std::min<std::size_t>(InSize - InDone, UINT_MAX / 2);
      Stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(AIn.constData() + InDone));
      Stream.avail_in = static_cast<uInt>(Piece);
      InDone += Piece;
    }
    Stream.next_out = reinterpret_cast<Bytef *>(Chunk);
    Stream.avail_out = static_cast<uInt>(Step);
    const int Rc = inflate(&Stream, Z_NO_FLUSH);
    const std::size_t Produced = Step - Stream.avail_out;
    // Checked before appending, so AOut never passes ACap; exactly ACap bytes still succeed. With
    // a cap of 100000, a second full chunk makes 131072 and fails.
    if (static_cast<std::size_t>(AOut.size()) + Produced > ACap) {
      AOut.clear();
      return TResult::OverCap;
    }
    AOut.append(Chunk, static_cast<qsizetype>(Produced));
    if (Rc == Z_STREAM_END) return TResult::Ok;
    // Z_BUF_ERROR only means that no progress was possible, so it proves a cut-off stream only
    // once all input has been fed. Empty input ends here too.
    if (Rc == Z_BUF_ERROR && Stream.avail_in == 0 && InDone >= InSize) {
      AOut.clear();
      return TResult::Corrupt;  // the stream ends before its end marker
    }
    if (Rc != Z_OK && Rc != Z_BUF_ERROR) {
      AOut.clear();
      return TResult::Corrupt;
    }
  }
}

}  // namespace HttpInflate
