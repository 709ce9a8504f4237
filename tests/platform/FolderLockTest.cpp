// The lock of a folder of files: one holder at a time, in one process as in two (the lock of a
// program that dies is in tests/shell/SecondWindow_test.cpp, with the window as that program).
#include "platform/FolderLock.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(FolderLockTest, OneHolderAtATime) {
  QTemporaryDir Folder;
  ASSERT_TRUE(Folder.isValid());
  const QString Name = Folder.filePath(QStringLiteral("Pagelift.lock"));
  TFolderLock First;
  ASSERT_EQ(First.Take(Name), TFolderLock::TResult::Taken) << First.Error().toStdString();
  TFolderLock Second;
  EXPECT_EQ(Second.Take(Name), TFolderLock::TResult::HeldElsewhere);
  EXPECT_FALSE(Second.Held());
  First.Release();
  EXPECT_EQ(Second.Take(Name), TFolderLock::TResult::Taken) << Second.Error().toStdString();
}

TEST(FolderLockTest, AFolderThatCannotHoldTheFileFailsWithItsReason) {
  TFolderLock Lock;
  EXPECT_EQ(Lock.Take(QStringLiteral("/nonexistent/Pagelift.lock")), TFolderLock::TResult::Failed);
  EXPECT_EQ(Lock.Error(), QStringLiteral("/nonexistent/Pagelift.lock: No such file or directory"));
}
