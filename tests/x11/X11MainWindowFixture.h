#pragma once
// The main window on the test's X server, made as the program makes it (the application title
// first), in an executable's folder of its own; the rules updater meets a closed port and ends
// at once. Fixtures of the X11 tests build on it.
#include "download/DownCompleteMsgForm_Unit.h"
#include "platform/SoundPlayer.h"
#include "platform/WorkerThread.h"
#include "shell/Application.h"
#include "shell/MainForm_Unit.h"
#include "tests/support/TestUtil.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

class TX11MainWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    ASSERT_TRUE(FExeDir.isValid());
    SoundPlayer::SetSilentForTests(true);
    TWorkerThread::SetPauseScaleForTests(0.0);
    SetApplicationTitle();
    TMainFormOptions Options;
    Options.RulesUrl = QStringLiteral("http://127.0.0.1:1/WenkuPerlConfig.txt");
    FForm = std::make_unique<TMainForm>(FExeDir.path() + QLatin1Char('/'), std::move(Options));
    FForm->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm.get(), 30000));
  }

  void TearDown() override {
    CloseDownCompleteMsg();
    FForm.reset();
    EXPECT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 30000));
    TWorkerThread::SetPauseScaleForTests(1.0);
  }

  QTemporaryDir FExeDir;
  std::unique_ptr<TMainForm> FForm;
};
