// Faults that fuzzing found in the profile files, each kept as a focused case.
#include "platform/ProfileFile.h"

#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

namespace {

QByteArray Utf16(const QString &AText, bool ALittleEndian) {
  QByteArray Out;
  for (const QChar C : AText) {
    const char Low = static_cast<char>(C.unicode() & 0xFF), High = static_cast<char>(C.unicode() >> 8);
    Out.append(ALittleEndian ? Low : High);
    Out.append(ALittleEndian ? High : Low);
  }
  return Out;
}

struct TOddByteCase {
  bool LittleEndian;
  const char *Section;  // where the new key goes: a new section, or the last line's own
};

class ProfileFileUtf16OddByte : public ::testing::TestWithParam<TOddByteCase> {};

// A UTF-16 file whose last line ends in a stray odd byte (no line end): a key added after
// that line must not be shifted by the byte, and no other key may change.
TEST_P(ProfileFileUtf16OddByte, AKeyAddedAfterTheLastLineReadsBack) {
  const TOddByteCase Case = GetParam();
  TTempFolder Folder;
  ASSERT_TRUE(Folder.IsValid());
  const QByteArray Bom = Case.LittleEndian ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
  const QString Path =
      Folder.WriteFile(QStringLiteral("odd.ini"),
                       Bom + Utf16(QStringLiteral("[Perl]\r\nSearchUrl=a\r\nk=v"), Case.LittleEndian) + "\x41");

  TProfileFile File(Path);
  ASSERT_EQ(File.ReadString(QStringLiteral("Perl"), QStringLiteral("k"), QString()), QStringLiteral("v"));
  const QString Value = QStringLiteral("/home/user/\u4E0B\u8F7D/");
  File.WriteString(QLatin1String(Case.Section), QStringLiteral("DownloadPath"), Value);

  EXPECT_EQ(File.ReadString(QLatin1String(Case.Section), QStringLiteral("DownloadPath"), QString()), Value);
  EXPECT_EQ(File.ReadString(QStringLiteral("Perl"), QStringLiteral("SearchUrl"), QString()), QStringLiteral("a"));
  EXPECT_EQ(File.ReadString(QStringLiteral("Perl"), QStringLiteral("k"), QString()), QStringLiteral("v"));
  // The file stays whole UTF-16: the byte-order mark and an even number of bytes after it.
  const QByteArray Bytes = Folder.ReadFile(QStringLiteral("odd.ini"));
  EXPECT_TRUE(Bytes.startsWith(Bom));
  EXPECT_EQ(Bytes.size() % 2, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProfileFileUtf16OddByte,
                         ::testing::Values(TOddByteCase{true, "Config"}, TOddByteCase{false, "Config"},
                                           TOddByteCase{true, "Perl"}, TOddByteCase{false, "Perl"}));

}  // namespace
