// The same documents got by the command line and by the window: the same names and the same
// bytes, with the same rules.
#include "CliFixture.h"

#include "download/DownCompleteMsgForm_Unit.h"
#include "download/DownListModel.h"
#include "download/DownTasks.h"
#include "platform/SoundPlayer.h"
#include "shell/MainForm_Unit.h"

#include <QFile>

namespace {

// Every file of a folder with its bytes.
QMap<QString, QByteArray> Files(const QString &AFolder) {
  QMap<QString, QByteArray> Result;
  for (const QString &Name : QDir(AFolder).entryList(QDir::Files | QDir::Hidden)) {
    QFile File(QDir(AFolder).filePath(Name));
    if (File.open(QIODevice::ReadOnly)) Result.insert(Name, File.readAll());
  }
  return Result;
}

}  // namespace

TEST_F(TCliTest, GetSavesTheBytesTheWindowSavesUnderTheSameNames) {
  SoundPlayer::SetSilentForTests(true);
  // Documents with the mobile site's tip to remove, long and short ones, and one twice over
  // to show the unique-name rule.
  QStringList Ids;
  bool HasTip = false;
  for (const TSampleDocument &Document : SampleCatalogue())
    if (Ids.size() < 6 && (Document.BoilerPlate || Ids.size() < 4)) {
      Ids << Document.Id;
      HasTip = HasTip || Document.BoilerPlate;
    }
  ASSERT_TRUE(HasTip);
  Ids << QStringLiteral("bench-40");

  // The window, in a portable folder of its own with the same rules file.
  TTempFolder WindowExe;
  WindowExe.WriteFile(QStringLiteral("Rolay.ini"), FSite->RulesFile());
  TMainFormOptions Options;
  Options.RulesUrl = FService.Url(QStringLiteral("/WenkuPerlConfig.txt"));
  Options.InfoMessage = [](QWidget *, const QString &, const QString &) {};
  {
    TMainForm Window(WindowExe.Path(), Options);
    ASSERT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 30000));
    for (const QString &Id : Ids) Window.AddTaskDownWenkuData(NewTaskRecord(Id));
    const TDownListModel &List = *Window.ShowDownListModel;
    ASSERT_TRUE(WaitUntil(
        [&] {
          for (int Row = 0; Row < List.rowCount(); ++Row)
            if (List.StateIndex(Row) != TDownListModel::StateComplete) return false;
          return List.rowCount() == Ids.size();
        },
        60000));
    ASSERT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 30000));
    CloseDownCompleteMsg();
  }
  const QMap<QString, QByteArray> ByWindow = Files(WindowExe.FilePath(QStringLiteral("Download")));
  ASSERT_EQ(ByWindow.size(), Ids.size());

  EXPECT_EQ(Run(QStringList{"get"} + Ids + QStringList{"-o", FWork.Path()}), 0) << FErr.toStdString();
  const QMap<QString, QByteArray> ByCommandLine = Files(FWork.Path());
  EXPECT_EQ(ByCommandLine.keys(), ByWindow.keys());
  for (auto It = ByWindow.cbegin(); It != ByWindow.cend(); ++It) {
    EXPECT_FALSE(It.value().isEmpty()) << It.key().toStdString();
    EXPECT_TRUE(ByCommandLine.value(It.key()) == It.value()) << It.key().toStdString() << " differs";
  }
  EXPECT_EQ(OutLines().size(), Ids.size());
}
