#pragma once
// The command line against the sample catalogue, served by a FakeService on 127.0.0.1 that
// records every request: a portable folder that holds the service's rules file (Rolay.ini),
// and the command line run in this process with its output recorded.

#include "cli/CliProgram.h"
#include "download/TaskFileNames.h"
#include "platform/WorkerThread.h"
#include "tests/support/FakeService.h"
#include "tests/support/TestUtil.h"
#include "tools/sample-service/SampleSite.h"

#include <QDir>
#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>

class TCliTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(FExe.IsValid());
    ASSERT_TRUE(FWork.IsValid());
    TWorkerThread::SetPauseScaleForTests(0.005);
    FSite = std::make_unique<TSampleSite>(QStringLiteral("127.0.0.1:") + QString::number(FService.Port()));
    FService.SetHandler([this](const TFakeRequest &ARequest) {
      TSampleSite::TAnswer Answer = FSite->Answer(ARequest);
      if (Answer.TextPage) Answer.Response.StallBeforeMs = FTextPageDelayMs.load();
      return Answer.Response;
    });
    FExe.WriteFile(QStringLiteral("Rolay.ini"), FSite->RulesFile());
  }
  void TearDown() override {
    FService.Stop();
    EXPECT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 30000));
    TWorkerThread::SetPauseScaleForTests(1.0);
  }

  // Runs the command line with AArguments; its standard output and error land in FOut and FErr.
  int Run(const QStringList &AArguments) {
    FOut.clear();
    FErr.clear();
    CliProgram::TOptions Options;
    Options.AppExePath = FExe.Path();
    Options.RulesUrl = FService.Url(QStringLiteral("/WenkuPerlConfig.txt"));
    Options.Output.Out = [this](const QByteArray &ABytes) { FOut += ABytes; };
    Options.Output.Err = [this](const QByteArray &ABytes) { FErr += ABytes; };
    Options.Interrupt = FInterrupt;
    return CliProgram::Run(AArguments, Options);
  }

  // The name a sample document is saved under: its title, as its first page gives it, made safe.
  static QString SavedName(const QString &AId) {
    const TSampleDocument *Document = FindSampleDocument(AId);
    const QString Title = Document                                  ? Document->Title
                          : AId.startsWith(QLatin1String("bench-")) ? BenchDocumentFacts(AId.mid(6).toInt()).Title
                                                                    : QString();
    return TaskFileNames::MakeSafeFileName(Title) + QStringLiteral(".txt");
  }
  static QStringList Sorted(QStringList AList) {
    AList.sort();
    return AList;
  }
  // The service's rules with an empty title rule: documents keep the title "新建任务".
  void WriteRulesWithoutTitleRule() {
    QByteArray Rules = FSite->RulesFile();
    const qsizetype Start = Rules.indexOf("\r\nFileTitlePerl=");
    ASSERT_GE(Start, 0);
    const qsizetype End = Rules.indexOf("\r\n", Start + 2);
    Rules.replace(Start, End - Start, "\r\nFileTitlePerl=");
    FExe.WriteFile(QStringLiteral("Rolay.ini"), Rules);
  }

  QStringList OutLines() const { return QString::fromUtf8(FOut).split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
  QStringList ErrLines() const { return QString::fromUtf8(FErr).split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
  // Request targets the service received, in order.
  QList<QByteArray> Targets() const {
    QList<QByteArray> Result;
    for (const TFakeRequest &Request : FService.Requests()) Result << Request.Target;
    return Result;
  }
  // The entries of a folder, hidden ones included, sorted.
  static QStringList Entries(const QString &AFolder) {
    return QDir(AFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  }

  TTempFolder FExe;   // the portable folder of the command line
  TTempFolder FWork;  // where documents are saved (-o)
  TFakeService FService;
  std::unique_ptr<TSampleSite> FSite;
  std::atomic<int> FTextPageDelayMs{0};
  class TCliInterrupt *FInterrupt = nullptr;
  QByteArray FOut;
  QByteArray FErr;
};
