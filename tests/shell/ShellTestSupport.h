#pragma once
// A main window built against a temporary folder that stands for the executable's folder,
// with the message box, general error dialog and folder chooser replaced by recorders (passed
// to the window as its options).

#include "shell/Application.h"
#include "shell/MainForm_Unit.h"
#include "tests/support/FakeService.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

class QComboBox;

// The texts of a combo's items, in order.
QStringList ComboItems(const QComboBox *ABox);

// Rules for documents whose pages hold "<i>n/m</i>", the text in "<div>...</div>" and the next
// page's link in '<a href="...">', the first page at AFileTextUrl; no removal patterns.
void UseSimplePageRules(TWenkuPerlConfig &ARules, const QString &AFileTextUrl);

struct TShownMessage {
  QString Text;
  QString Title;
};

class TShellTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(FExeDir.isValid());
    FExePath = FExeDir.path() + QLatin1Char('/');
  }

  void TearDown() override { FForm.reset(); }

  // The recorders as a window's options. The folder chooser asks FChooseFolder, and cancels
  // while none is set.
  TMainFormOptions Options() {
    TMainFormOptions Result;
    Result.InfoMessage = [this](QWidget *, const QString &AText, const QString &ATitle) {
      FMessages.push_back({AText, ATitle});
    };
    Result.GeneralError = [this](const QString &AText) { FErrors.push_back(AText); };
    Result.FolderChooser = [this](QWidget *AParent, const QString &APrompt, const QString &AStart) {
      return FChooseFolder ? FChooseFolder(AParent, APrompt, AStart) : QString();
    };
    Result.RulesUrl = FRulesUrl;
    return Result;
  }

  // Every window of these tests starts its rules updater. Unless a test names a server of its
  // own (FRulesUrl), the updater asks a loopback port that refuses connections: no name
  // look-up, no network.
  static const QString &RefusedRulesUrl();

  // Writes a file beside the "executable" (bytes as given).
  void WriteExeFile(const QString &AName, const QByteArray &AContents) {
    QFile File(FExePath + AName);
    ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    File.write(AContents);
  }

  QByteArray ReadExeFile(const QString &AName) const {
    QFile File(FExePath + AName);
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
  }

  TMainForm &MakeForm() {
    FForm = std::make_unique<TMainForm>(FExePath, Options());
    return *FForm;
  }

  // The form shown offscreen, so that mouse and key events reach its controls.
  TMainForm &MakeShownForm();

  // Clicks the tab of APage on the tab bar, as the user would.
  void ClickTab(QWidget *APage);
  // Enters the settings page by clicking its tab.
  void EnterSettings() { ClickTab(FForm->ConfigTabSheet); }
  // Replaces the path box's text by typing.
  void TypePath(const QString &AText);
  // Clicks the check box on its indicator.
  void ClickCheckBox();

  QTemporaryDir FExeDir;
  QString FExePath;  // ends in "/"
  std::unique_ptr<TMainForm> FForm;
  QString FRulesUrl = RefusedRulesUrl();  // the rules file the windows' updaters ask for
  std::vector<TShownMessage> FMessages;
  std::vector<QString> FErrors;
  TFolderChooser FChooseFolder;
};

// A window that downloads from a fake service whose text pages follow UseSimplePageRules, at
// FService's "/m?id=<document id>"; pauses between attempts shortened, the sound silent. The
// test sets the service's handler.
class TShellServiceTest : public TShellTest {
protected:
  void SetUp() override;
  void TearDown() override;
  // The window shown, once its rules updater has ended (it reloads the rule set when it
  // ends), with the simple page rules.
  TMainForm &MakeServiceForm();

  TFakeService FService;
};
