#include "platform/AnsiCodePage.h"

#include <QtGlobal>

#include <cerrno>
#include <cstdint>
#include <iconv.h>

namespace {

// glibc's "CP936" covers the whole code page except its user-defined pairs, which the
// target systems map to the private-use area. Those pairs, as runs of consecutive trail
// bytes (0x7F is never a trail byte and is skipped) with consecutive code points.
struct TPrivateUseRun {
  unsigned char Lead, FirstTrail, LastTrail;
  char16_t FirstUnit;
};

constexpr TPrivateUseRun PrivateUseRuns[] = {
    {0xA1, 0x40, 0xA0, 0xE4C6}, {0xA2, 0x40, 0xA0, 0xE526}, {0xA2, 0xAB, 0xB0, 0xE766}, {0xA2, 0xE3, 0xE4, 0xE76C},
    {0xA2, 0xEF, 0xF0, 0xE76E}, {0xA2, 0xFD, 0xFE, 0xE770}, {0xA3, 0x40, 0xA0, 0xE586}, {0xA4, 0x40, 0xA0, 0xE5E6},
    {0xA4, 0xF4, 0xFE, 0xE772}, {0xA5, 0x40, 0xA0, 0xE646}, {0xA5, 0xF7, 0xFE, 0xE77D}, {0xA6, 0x40, 0xA0, 0xE6A6},
    {0xA6, 0xB9, 0xC0, 0xE785}, {0xA6, 0xD9, 0xDF, 0xE78D}, {0xA6, 0xEC, 0xED, 0xE794}, {0xA6, 0xF3, 0xF3, 0xE796},
    {0xA6, 0xF6, 0xFE, 0xE797}, {0xA7, 0x40, 0xA0, 0xE706}, {0xA7, 0xC2, 0xD0, 0xE7A0}, {0xA7, 0xF2, 0xFE, 0xE7AF},
    {0xA8, 0x96, 0xA0, 0xE7BC}, {0xA8, 0xBC, 0xBC, 0xE7C7}, {0xA8, 0xBF, 0xBF, 0xE7C8}, {0xA8, 0xC1, 0xC4, 0xE7C9},
    {0xA8, 0xEA, 0xFE, 0xE7CD}, {0xA9, 0x58, 0x58, 0xE7E2}, {0xA9, 0x5B, 0x5B, 0xE7E3}, {0xA9, 0x5D, 0x5F, 0xE7E4},
    {0xA9, 0x89, 0x95, 0xE7E7}, {0xA9, 0x97, 0xA3, 0xE7F4}, {0xA9, 0xF0, 0xFE, 0xE801}, {0xAA, 0xA1, 0xFE, 0xE000},
    {0xAB, 0xA1, 0xFE, 0xE05E}, {0xAC, 0xA1, 0xFE, 0xE0BC}, {0xAD, 0xA1, 0xFE, 0xE11A}, {0xAE, 0xA1, 0xFE, 0xE178},
    {0xAF, 0xA1, 0xFE, 0xE1D6}, {0xD7, 0xFA, 0xFE, 0xE810}, {0xF8, 0xA1, 0xFE, 0xE234}, {0xF9, 0xA1, 0xFE, 0xE292},
    {0xFA, 0xA1, 0xFE, 0xE2F0}, {0xFB, 0xA1, 0xFE, 0xE34E}, {0xFC, 0xA1, 0xFE, 0xE3AC}, {0xFD, 0xA1, 0xFE, 0xE40A},
    {0xFE, 0x50, 0xA0, 0xE815}, {0xFE, 0xA1, 0xFE, 0xE468},
};

int TrailIndex(unsigned char ATrail) { return ATrail - 0x40 - (ATrail > 0x7F ? 1 : 0); }

unsigned char TrailAt(int AIndex) {
  const int Byte = AIndex + 0x40;
  return static_cast<unsigned char>(Byte >= 0x7F ? Byte + 1 : Byte);
}

bool PrivateUseFromPair(unsigned char ALead, unsigned char ATrail, char16_t &AUnit) {
  for (const TPrivateUseRun &Run : PrivateUseRuns)
    if (Run.Lead == ALead && ATrail >= Run.FirstTrail && ATrail <= Run.LastTrail && ATrail != 0x7F) {
      AUnit = static_cast<char16_t>(Run.FirstUnit + TrailIndex(ATrail) - TrailIndex(Run.FirstTrail));
      return true;
    }
  return false;
}

bool PairFromPrivateUse(char16_t AUnit, unsigned char &ALead, unsigned char &ATrail) {
  for (const TPrivateUseRun &Run : PrivateUseRuns) {
    const int Count = TrailIndex(Run.LastTrail) - TrailIndex(Run.FirstTrail) + 1;
    if (AUnit >= Run.FirstUnit && AUnit < Run.FirstUnit + Count) {
      ALead = Run.Lead;
      ATrail = TrailAt(TrailIndex(Run.FirstTrail) + (AUnit - Run.FirstUnit));
      return true;
    }
  }
  return false;
}

bool IsAscii(const char *AData, qsizetype ASize) {
  for (qsizetype I = 0; I < ASize; ++I)
    if (static_cast<unsigned char>(AData[I]) >= 0x80) return false;
  return true;
}

bool IsAscii(const QString &AText) {
  for (QChar C : AText)
    if (C.unicode() >= 0x80) return false;
  return true;
}

#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr const char *NativeUtf16 = "UTF-16LE";
#else
constexpr const char *NativeUtf16 = "UTF-16BE";
#endif

// iconv descriptors keep state and may not be shared between threads: one pair per thread.
struct TConverters {
  iconv_t Decoder = iconv_open(NativeUtf16, "CP936");
  iconv_t Encoder = iconv_open("CP936", NativeUtf16);
  ~TConverters() {
    if (Decoder != reinterpret_cast<iconv_t>(-1)) iconv_close(Decoder);
    if (Encoder != reinterpret_cast<iconv_t>(-1)) iconv_close(Encoder);
  }
};

TConverters &Converters() {
  thread_local TConverters Instance;
  if (Instance.Decoder == reinterpret_cast<iconv_t>(-1) || Instance.Encoder == reinterpret_cast<iconv_t>(-1))
    qFatal("code page 936 (CP936) is not available in this system's iconv");
  return Instance;
}

constexpr size_t IconvFailed = static_cast<size_t>(-1);

}  // namespace

namespace AnsiCodePage {

QByteArray FromUnicode(const QString &AText) {
  if (IsAscii(AText)) return AText.toLatin1();

  iconv_t Cd = Converters().Encoder;
  iconv(Cd, nullptr, nullptr, nullptr, nullptr);

  // Every UTF-16 unit gives at most two bytes.
  QByteArray Result(AText.size() * 2, Qt::Uninitialized);
  const char16_t *Units = reinterpret_cast<const char16_t *>(AText.utf16());
  const qsizetype UnitCount = AText.size();
  char *In = reinterpret_cast<char *>(const_cast<char16_t *>(Units));
  size_t InLeft = static_cast<size_t>(UnitCount) * 2;
  char *Out = Result.data();
  size_t OutLeft = static_cast<size_t>(Result.size());

  while (InLeft > 0) {
    if (iconv(Cd, &In, &InLeft, &Out, &OutLeft) != IconvFailed) break;
    if (errno != EILSEQ && errno != EINVAL) break;  // cannot happen: the output has room
    // The unit at In is one the code page cannot hold (or a broken surrogate).
    const qsizetype Pos = (reinterpret_cast<const char16_t *>(In)) - Units;
    const char16_t Unit = Units[Pos];
    qsizetype Skip = 1;
    unsigned char Lead = 0, Trail = 0;
    if (PairFromPrivateUse(Unit, Lead, Trail)) {
      *Out++ = static_cast<char>(Lead);
      *Out++ = static_cast<char>(Trail);
      OutLeft -= 2;
    } else {
      // One "?" per character: a surrogate pair is one character.
      if (QChar::isHighSurrogate(Unit) && Pos + 1 < UnitCount && QChar::isLowSurrogate(Units[Pos + 1])) Skip = 2;
      *Out++ = '?';
      OutLeft -= 1;
    }
    In += Skip * 2;
    InLeft -= static_cast<size_t>(Skip) * 2;
    iconv(Cd, nullptr, nullptr, nullptr, nullptr);
  }
  Result.truncate(Out - Result.data());
  return Result;
}

QString ToUnicode(const QByteArray &ABytes) {
  if (IsAscii(ABytes.constData(), ABytes.size())) return QString::fromLatin1(ABytes);

  iconv_t Cd = Converters().Decoder;
  iconv(Cd, nullptr, nullptr, nullptr, nullptr);

  // Every byte gives at most one UTF-16 unit.
  QString Result(ABytes.size(), Qt::Uninitialized);
  char16_t *const Start = reinterpret_cast<char16_t *>(Result.data());
  char *In = const_cast<char *>(ABytes.constData());
  size_t InLeft = static_cast<size_t>(ABytes.size());
  char *Out = reinterpret_cast<char *>(Start);
  size_t OutLeft = static_cast<size_t>(ABytes.size()) * 2;

  while (InLeft > 0) {
    if (iconv(Cd, &In, &InLeft, &Out, &OutLeft) != IconvFailed) break;
    if (errno != EILSEQ && errno != EINVAL) break;  // cannot happen: the output has room
    const unsigned char Lead = static_cast<unsigned char>(In[0]);
    char16_t Unit = 0xFFFD;
    size_t Skip = 1;
    if (InLeft >= 2 && PrivateUseFromPair(Lead, static_cast<unsigned char>(In[1]), Unit)) {
      Skip = 2;
    } else {
      // An undefined byte, or a lead byte without a trail byte: only that byte becomes
      // U+FFFD, and what follows it (a line end, say) is read on its own.
      Unit = 0xFFFD;
    }
    auto *OutUnit = reinterpret_cast<char16_t *>(Out);
    *OutUnit = Unit;
    Out += 2;
    OutLeft -= 2;
    In += Skip;
    InLeft -= Skip;
    iconv(Cd, nullptr, nullptr, nullptr, nullptr);
  }
  Result.truncate(reinterpret_cast<char16_t *>(Out) - Start);
  return Result;
}

}  // namespace AnsiCodePage
