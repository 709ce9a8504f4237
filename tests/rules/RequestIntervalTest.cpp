// The service's pace in the rules file: the key RequestInterval of [Perl], in milliseconds.

#include "rules/WenkuPerlConfigFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Loads small rules files and checks the request interval that comes out: a whole decimal number
// is held within 0 to 60000, and a missing, empty or otherwise written value gives 0. Each row of
// the table becomes one test, which writes the row's bytes to a temporary file, loads it over a
// stale value and compares the result.
struct TIntervalCase {
  const char *Name;
  QByteArray File;
  qint32 Expected;
};

// Googletest finds this by argument type and prints the row's name instead of the struct's raw
// bytes.
void PrintTo(const TIntervalCase &ACase, std::ostream *AOut) { *AOut << ACase.Name; }

class RequestInterval : public ::testing::TestWithParam<TIntervalCase> {
protected:
  // File is closed on return, which flushes the bytes before the loader opens the file.
  QString Write(const QByteArray &ABytes) {
    const QString Name = FDir.filePath(QStringLiteral("Rolay.ini"));
    QFile File(Name);
    EXPECT_TRUE(File.open(QIODevice::WriteOnly | QIODevice::Truncate));
    File.write(ABytes);
    return Name;
  }
  QTemporaryDir FDir;
};

TEST(RequestIntervalDefault, IsZero) { EXPECT_EQ(DefaultWenkuPerlConfig().wcRequestInterval, 0); }

TEST_P(RequestInterval, IsReadClampedOrTheDefault) {
  TWenkuPerlConfig Config;
  Config.wcRequestInterval = 777;  // an earlier load's value never stays
  LoadWenkuPerlConfigFile(Write(GetParam().File), Config);
  EXPECT_EQ(Config.wcRequestInterval, GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RequestInterval,
    ::testing::Values(TIntervalCase{"Missing", "[Perl]\r\nSearchUrl=x\r\n", 0},
                      TIntervalCase{"Number", "[Perl]\r\nRequestInterval=250\r\n", 250},
                      TIntervalCase{"Zero", "[Perl]\r\nRequestInterval=0\r\n", 0},
                      TIntervalCase{"Blanks", "[Perl]\r\nRequestInterval=  40  \r\n", 40},
                      TIntervalCase{"KeyInOtherCase", "[perl]\r\nrequestinterval=30\r\n", 30},
                      TIntervalCase{"AtTheTop", "[Perl]\r\nRequestInterval=60000\r\n", 60000},
                      TIntervalCase{"AboveTheTop", "[Perl]\r\nRequestInterval=60001\r\n", 60000},
                      TIntervalCase{"TooLongForAnyCount", "[Perl]\r\nRequestInterval=99999999999999999999999\r\n",
                                    60000},
                      TIntervalCase{"Negative", "[Perl]\r\nRequestInterval=-5\r\n", 0},
                      TIntervalCase{"NegativeTooLong", "[Perl]\r\nRequestInterval=-99999999999999999999999\r\n", 0},
                      TIntervalCase{"Empty", "[Perl]\r\nRequestInterval=\r\n", 0},
                      TIntervalCase{"Words", "[Perl]\r\nRequestInterval=slow\r\n", 0},
                      TIntervalCase{"WithUnit", "[Perl]\r\nRequestInterval=20ms\r\n", 0},
                      TIntervalCase{"Fraction", "[Perl]\r\nRequestInterval=1.5\r\n", 0},
                      TIntervalCase{"Hexadecimal", "[Perl]\r\nRequestInterval=0x10\r\n", 0},
                      TIntervalCase{"OtherSection", "[Other]\r\nRequestInterval=30\r\n", 0}),
    [](const ::testing::TestParamInfo<TIntervalCase> &AInfo) { return std::string(AInfo.param.Name); });

}  // namespace
