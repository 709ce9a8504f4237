// The general error dialog for errors that escape a handler, the conversion of the page count,
// the font substitution for "宋体", and Qt's own texts in Chinese.
#include "platform/Fonts.h"
#include "shell/Application.h"
#include "shell/Convert.h"
#include "tests/support/ShownText.h"

#include <QFileDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QTranslator>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// One row of the error table. Throw runs inside RunGuarded, and Text is the complete message the
// sink must receive, so any added prefix or lost character fails the row.
struct TThrowCase {
  const char *Name;
  std::function<void()> Throw;
  QString Text;
};

class TGuardTest : public ::testing::TestWithParam<TThrowCase> {
protected:
  // The lambda captures only this, so it can be initialised before FShown, which is declared after
  // it. It may be called only once the whole fixture is built.
  const TGeneralErrorSink FSink = [this](const QString &AText) { FShown << AText; };
  QStringList FShown;
};

// The information box and the general error dialog show their texts, which can carry text from
// the service, a rules file or an error, as plain text: each character as it is.
struct TBoxCase {
  const char *Name;
  std::function<void(const QString &AText)> Show;
  QString Text;
  QString Title;
  QMessageBox::Icon Icon;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in its
// messages instead of a dump of the object's bytes.
void PrintTo(const TBoxCase &ACase, std::ostream *AOut) { *AOut << ACase.Name; }

class TMessageBoxTest : public ::testing::TestWithParam<TBoxCase> {};

}  // namespace

TEST_P(TGuardTest, ErrorEscapingAHandlerIsShownAndTheProgramGoesOn) {
  RunGuarded(GetParam().Throw, FSink);
  // Comparing with a one-element list checks the text and also that the sink was called exactly
  // once.
  EXPECT_EQ(FShown, QStringList{GetParam().Text});

  // A second call with the same sink shows that the caught error leaves nothing behind that stops
  // later handlers.
  bool Ran = false;
  RunGuarded([&] { Ran = true; }, FSink);
  EXPECT_TRUE(Ran);
  EXPECT_EQ(FShown.size(), 1);  // a handler that returns normally shows nothing
}

// The rows cover a standard exception, the conversion error, non-ASCII text, which must come
// through as UTF-8, and a thrown int, which carries no text and so gets the fixed message. The
// names become part of the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Errors, TGuardTest,
    ::testing::Values(TThrowCase{"Runtime", [] { throw std::runtime_error("Unable to write to /x/Config.ini"); },
                                 "Unable to write to /x/Config.ini"},
                      TThrowCase{"Conversion", [] { StrToInt(QString()); }, "'' is not a valid integer value"},
                      TThrowCase{"Utf8Text", [] { throw std::runtime_error("无法写入 设置.ini"); },
                                 "无法写入 设置.ini"},
                      TThrowCase{"NotAStandardError", [] { throw 42; }, "An unknown error occurred."}),
    [](const auto &AInfo) { return std::string(AInfo.param.Name); });

TEST_P(TMessageBoxTest, TextIsShownAsPlainText) {
  const TBoxCase &C = GetParam();
  SetApplicationTitle();
  const TShownMessageBox Box = MessageBoxShownBy([&] { C.Show(C.Text); });
  ASSERT_TRUE(Box.Shown);
  EXPECT_EQ(Box.Title, C.Title);
  EXPECT_EQ(Box.Icon, C.Icon);
  EXPECT_EQ(Box.Text, C.Text);
  // Two readings of the box must each equal the input. In InfoEntities, for example, "&lt;" has to
  // stay four characters and not turn into "<".
  EXPECT_EQ(Box.ShownText, C.Text);
}

// Qt guesses the format of a label's text by default, and strings with tags like these can be
// taken for rich text. Both functions are therefore tried with markup, each with its own title and
// icon.
INSTANTIATE_TEST_SUITE_P(
    Boxes, TMessageBoxTest,
    ::testing::Values(TBoxCase{"InfoMarkup", [](const QString &T) { ShowInfoMessage(nullptr, T); },
                               QStringLiteral("<b>红楼梦</b> 已保存"), QStringLiteral("提示"),
                               QMessageBox::Information},
                      TBoxCase{"InfoEntities", [](const QString &T) { ShowInfoMessage(nullptr, T); },
                               QStringLiteral("&lt;i&gt; & <c>"), QStringLiteral("提示"), QMessageBox::Information},
                      TBoxCase{"ErrorWithAPicture", [](const QString &T) { ShowGeneralError(T); },
                               QStringLiteral("<img src=file:///a.png> Unable to write to /x/Config.ini"),
                               QStringLiteral("Quirewell"), QMessageBox::Critical},
                      TBoxCase{"ErrorWithMarkup", [](const QString &T) { ShowGeneralError(T); },
                               QStringLiteral("<b>Unable</b> to write to /x/<i>y</i>/Config.ini"),
                               QStringLiteral("Quirewell"), QMessageBox::Critical}),
    [](const auto &AInfo) { return std::string(AInfo.param.Name); });

TEST(StrToIntTest, DecimalNumbersAndTheConversionError) {
  EXPECT_EQ(StrToInt("5"), 5);
  EXPECT_EQ(StrToInt("20"), 20);
  EXPECT_EQ(StrToInt("-7"), -7);
  // The bad inputs are the edges: no digits, letters, a hexadecimal prefix (0x14 would be 20 if it
  // were accepted), and one more than the largest 32-bit int, 2147483647.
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
  // The substitutions go in before the font is made, so that the match made below can use them.
  InstallFontSubstitutions();
  const QFont Font = SongFont(12);
  EXPECT_EQ(Font.pixelSize(), 12);
  // QFontInfo names the face that was really matched, while QFont::family would only repeat the
  // requested name.
  const QString Face = QFontInfo(Font).family();
  EXPECT_TRUE(Face.startsWith("AR PL UMing") || Face.startsWith("WenQuanYi Zen Hei")) << Face.toStdString();
  const QFontMetrics Metrics(Font);
  for (const QChar C : QStringLiteral("文库搜索正在下载程序设置")) EXPECT_TRUE(Metrics.inFont(C)) << int(C.unicode());
}

// Qt's own texts (standard buttons, the folder chooser) read in Chinese once the program's
// translations are in; the translator goes again at the end, so that other tests see Qt as it
// comes.
TEST(ToolkitTranslationsTest, StandardButtonsAndTheFolderChooserAreChinese) {
  // The test owns the translator. As it is declared first, it is destroyed last, after the chooser
  // that uses its texts.
  std::unique_ptr<QTranslator> Translator(InstallToolkitTranslations());
  ASSERT_NE(Translator, nullptr) << "qtbase_zh_CN.qm is missing (package qt6-translations-l10n)";

  const TShownMessageBox Box = MessageBoxShownBy([] { ShowInfoMessage(nullptr, QStringLiteral("设置已经保存!")); });
  ASSERT_TRUE(Box.Shown);
  EXPECT_EQ(Box.Buttons, QStringList{QStringLiteral("确定")});

  QFileDialog Chooser(nullptr, QStringLiteral("请选择章节存放的文件夹:"));
  // Only Qt's own dialog has the child widgets searched below; a native one would leave no label
  // to find.
  Chooser.setOption(QFileDialog::DontUseNativeDialog);
  Chooser.setFileMode(QFileDialog::Directory);
  const auto *LookIn = Chooser.findChild<QLabel *>(QStringLiteral("lookInLabel"));
  ASSERT_NE(LookIn, nullptr);
  // When no translation exists, translate() returns its source text, so this check alone would
  // pass in English. The next one rules that out.
  EXPECT_EQ(LookIn->text(), QCoreApplication::translate("QFileDialog", "Look in:"));
  EXPECT_NE(LookIn->text(), QStringLiteral("Look in:"));
}
