#pragma once
// What the fuzz targets share: a check that stops the run with a message (libFuzzer keeps the
// input as a crash, the corpus replay fails), and the ways a target reads its input as text.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(ACondition, AWhat)                                                                           \
  do {                                                                                                          \
    if (!(ACondition)) {                                                                                        \
      std::fprintf(stderr, "fuzz check failed at %s:%d: %s\n  (%s)\n", __FILE__, __LINE__, AWhat, #ACondition); \
      std::abort();                                                                                             \
    }                                                                                                           \
  } while (0)

namespace FuzzInput {

inline QByteArray Bytes(const std::uint8_t *AData, std::size_t ASize) {
  return QByteArray(reinterpret_cast<const char *>(AData), static_cast<qsizetype>(ASize));
}

// The bytes as UTF-16 code units (little-endian pairs; an odd last byte is dropped), so that
// lone surrogates and any other unit reach the code under test.
inline QString Utf16Units(const std::uint8_t *AData, std::size_t ASize) {
  QString Text;
  Text.reserve(static_cast<qsizetype>(ASize / 2));
  for (std::size_t I = 0; I + 1 < ASize; I += 2)
    Text.append(QChar(static_cast<char16_t>(AData[I] | (AData[I + 1] << 8))));
  return Text;
}

// Splits AText at the first ASeparator: the part before it and the part after it (the whole
// text and an empty text when there is none).
inline void SplitOnce(const QByteArray &AText, const QByteArray &ASeparator, QByteArray &AFirst, QByteArray &ASecond) {
  const qsizetype At = AText.indexOf(ASeparator);
  if (At < 0) {
    AFirst = AText;
    ASecond.clear();
    return;
  }
  AFirst = AText.left(At);
  ASecond = AText.mid(At + ASeparator.size());
}

}  // namespace FuzzInput
