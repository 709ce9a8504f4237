// The general error dialog for errors that escape a handler, the conversion of the page count,
// and the font substitution for "宋体".
#include "shell/Application.h"
#include "shell/Convert.h"
#include "shell/Fonts.h"

#include <QFontInfo>
#include <QFontMetrics>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

struct TThrowCase {
  const char *Name;
  std::function<void()> Throw;
  QString Text;
};

class TGuardTest : public ::testing::TestWithParam<TThrowCase> {
protected:
  void SetUp() override { SetGeneralErrorHookForTests([this](const QString &AText) { FShown << AText; }); }
  void TearDown() override { SetGeneralErrorHookForTests(nullptr); }
  QStringList FShown;
};

} // namespace

TEST_P(TGuardTest, ErrorEscapingAHandlerIsShownAndTheProgramGoesOn) {
  RunGuarded(GetParam().Throw);
  EXPECT_EQ(FShown, QStringList{GetParam().Text});

  bool Ran = false;
  RunGuarded([&] { Ran = true; });
  EXPECT_TRUE(Ran);
  EXPECT_EQ(FShown.size(), 1); // a handler that returns normally shows nothing
}

INSTANTIATE_TEST_SUITE_P(
    Errors, TGuardTest,
    ::testing::Values(
        TThrowCase{"Runtime", [] { throw std::runtime_error("Unable to write to /x/Config.ini"); },
                   "Unable to write to /x/Config.ini"},
        TThrowCase{"Conversion", [] { StrToInt(QString()); }, "'' is not a valid integer value"},
        TThrowCase{"Utf8Text", [] { throw std::runtime_error("无法写入 设置.ini"); }, "无法写入 设置.ini"},
        TThrowCase{"NotAStandardError", [] { throw 42; }, "An unknown error occurred."}),
    [](const auto &AInfo) { return std::string(AInfo.param.Name); });

TEST(StrToIntTest, DecimalNumbersAndTheConversionError) {
  EXPECT_EQ(StrToInt("5"), 5);
  EXPECT_EQ(StrToInt("20"), 20);
  EXPECT_EQ(StrToInt("-7"), -7);
  for (const char *Bad : {"", "ten", "0x14", "2147483648"}) {
    try {
      StrToInt(QString::fromUtf8(Bad));
      ADD_FAILURE() << "no error for '" << Bad << "'";
    } catch (const EConvertError &E) {
      EXPECT_EQ(std::string(E.what()), "'" + std::string(Bad) + "' is not a valid integer value");
    }
  }
}

TEST(FontsTest, SongFontShowsChineseThroughAnInstalledFace) {
  InstallFontSubstitutions();
  const QFont Font = SongFont(12);
  EXPECT_EQ(Font.pixelSize(), 12);
  const QString Face = QFontInfo(Font).family();
  EXPECT_TRUE(Face.startsWith("AR PL UMing") || Face.startsWith("WenQuanYi Zen Hei")) << Face.toStdString();
  const QFontMetrics Metrics(Font);
  for (const QChar C : QStringLiteral("文库搜索正在下载程序设置"))
    EXPECT_TRUE(Metrics.inFont(C)) << int(C.unicode());
}
