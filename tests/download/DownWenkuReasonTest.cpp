// Why a download failed, as its row tells: each fault of the service, of the rules or of the
// folder makes the worker's failure report carry the reason of its last failed attempt, and
// the row's tooltip names it in Chinese (with the rule, for a page the rules do not fit), under the title on the title column and on the other
// cells alone. A restarted task forgets it.

#include "download/DownListModel.h"
#include "download/DownWenkuThread_Unit.h"
#include "platform/WorkerThread.h"
#include "tests/support/FakeService.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestUtil.h"
#include "web/HttpClient.h"

#include <QDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Far below the 3000 ms stall of the TimeOut case, so the client gives up long before that answer
// comes.
constexpr int ReadTimeoutMs = 300;

// Fits the text and number rules set in the test and has no next link: a one-page document
// numbered 1/1, so a case that serves it fails only by the fault it adds.
const QByteArray GoodPage = "<i>1/1</i><div>text</div>";

// The table fills the fields by position, so a new field or another order means changing every
// entry of Faults.
struct TFaultCase {
  const char *Name;
  // Sets the service and the rules up; returns the first page's address.
  std::function<QString(TFakeService &AService, TWenkuPerlConfig &ARules, quint16 ARefused)> Script;
  bool MissingFolder = false;  // the target's folder does not exist
  TFailureKind Kind;
  // The HTTP status for the Status kind; 0 for the other kinds.
  int Status = 0;
  // UTF-8, without the "下载失败：" prefix, which the test puts in front for the tooltips.
  const char *Reason;
};

// GoogleTest finds this by argument lookup and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const TFaultCase &ACase, std::ostream *AOut) { *AOut << ACase.Name; }

// The handler holds its own copy of the response, since it is called after the argument is gone.
// It gives every request the same answer, so a retry meets the same fault.
TFakeService::THandler Answer(const TFakeResponse &AResponse) {
  return [AResponse](const TFakeRequest &) { return AResponse; };
}

const TFaultCase Faults[] = {
    {"Refused",
     [](TFakeService &, TWenkuPerlConfig &, quint16 ARefused) {
       return QStringLiteral("http://127.0.0.1:%1/t?id=[#FileID#]").arg(ARefused);
     },
     false, TFailureKind::Refused, 0, "连接被拒绝"},
    {"Status404",
     [](TFakeService &S, TWenkuPerlConfig &, quint16) {
       S.SetHandler(Answer(TFakeResponse::WithStatus(404)));
       return S.Url(QStringLiteral("/t?id=[#FileID#]"));
     },
     false, TFailureKind::Status, 404, "状态 404"},
    {"Status204",  // a status the client does not raise ends the walk all the same
     [](TFakeService &S, TWenkuPerlConfig &, quint16) {
       S.SetHandler(Answer(TFakeResponse::WithStatus(204)));
       return S.Url(QStringLiteral("/t?id=[#FileID#]"));
     },
     false, TFailureKind::Status, 204, "状态 204"},
    {"TimeOut",
     [](TFakeService &S, TWenkuPerlConfig &, quint16) {
       TFakeResponse Late = TFakeResponse::Ok(GoodPage);
       Late.StallBeforeMs = 3000;
       S.SetHandler(Answer(Late));
       return S.Url(QStringLiteral("/t?id=[#FileID#]"));
     },
     false, TFailureKind::Timeout, 0, "连接超时"},
    {"PageDoesNotMatch",
     [](TFakeService &S, TWenkuPerlConfig &, quint16) {
       S.SetHandler(Answer(TFakeResponse::Ok("<html><body>moved elsewhere</body></html>")));
       return S.Url(QStringLiteral("/t?id=[#FileID#]"));
     },
     false, TFailureKind::PageNotMatched, 0, "页面与规则不符（PageTextPerl）"},
    {"PageNotUtf8",
     [](TFakeService &S, TWenkuPerlConfig &, quint16) {
       // \xE9 opens a three-byte UTF-8 sequence but "<" follows, so the body is invalid. Its
       // markup fits the rules; only the encoding is at fault.
       S.SetHandler(Answer(TFakeResponse::Ok("<i>1/1</i><div>caf\xE9</div>")));
       return S.Url(QStringLiteral("/t?id=[#FileID#]"));
     },
     false, TFailureKind::PageNotMatched, 0, "页面与规则不符（PageTextPerl）"},
    {"PatternDoesNotCompile",
     [](TFakeService &S, TWenkuPerlConfig &ARules, quint16) {
       S.SetHandler(Answer(TFakeResponse::Ok(GoodPage)));
       // The named group is never closed, so the expression cannot compile. This replaces the
       // working rule that the test set before calling Script.
       ARules.wcPageTextPerl = QStringLiteral("<div>(?<PageText>[\\S\\s]*</div>");
       return S.Url(QStringLiteral("/t?id=[#FileID#]"));
     },
     false, TFailureKind::BadRule, 0, "规则中的表达式无效（PageTextPerl）"},
    {"CertificateNotTrusted",
     [](TFakeService &S, TWenkuPerlConfig &, quint16) {
       S.StartTls(TTestAuthority::SelfSigned());
       S.SetHandler(Answer(TFakeResponse::Ok(GoodPage)));
       return S.TlsUrl(QStringLiteral("/t?id=[#FileID#]"));
     },
     false, TFailureKind::UntrustedCertificate, 0, "证书不受信任"},
    {"FolderCannotBeWritten",
     [](TFakeService &S, TWenkuPerlConfig &, quint16) {
       // The page is good, so the walk itself succeeds and the missing target folder is what
       // fails.
       S.SetHandler(Answer(TFakeResponse::Ok(GoodPage)));
       return S.Url(QStringLiteral("/t?id=[#FileID#]"));
     },
     true, TFailureKind::FolderNotWritable, 0, "下载文件夹无法写入"},
};

// Each case gets a fresh folder, service and model. The worker is given a pointer to the model's
// task list, so TearDown waits for all workers to end before these members are destroyed.
class DownWenkuReason : public ::testing::TestWithParam<TFaultCase> {
protected:
  void SetUp() override {
    ASSERT_TRUE(FFolder.IsValid());
    // The scale is shared by all workers and shrinks the pauses between attempts: one second
    // becomes 2 ms. TearDown sets it back to 1.0 for later tests, once no worker is left.
    TWorkerThread::SetPauseScaleForTests(0.002);
  }
  void TearDown() override {
    EXPECT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 30000));
    TWorkerThread::SetPauseScaleForTests(1.0);
  }
  QString ToolTip(int AColumn) const { return FModel.data(FModel.index(0, AColumn), Qt::ToolTipRole).toString(); }

  TTempFolder FFolder;
  TFakeService FService;
  TDownListModel FModel;
};

TEST_P(DownWenkuReason, TheFailedRowNamesTheReasonInItsToolTip) {
  const TFaultCase &Case = GetParam();
  quint16 Refused = 0;
  {
    // Takes a port from a live service and lets the service go at the end of the block, so that a
    // connection to the port is refused.
    TFakeService Gone;
    Refused = Gone.Port();
  }
  TWenkuPerlConfig Rules;
  Rules.wcPageTextPerl = QStringLiteral("<div>(?<PageText>[\\S\\s]*)</div>");
  Rules.wcNextPageUrl = QStringLiteral("<a href=\"(?<NextPageUrl>[^\"]*)\">");
  Rules.wcPageCountPerl = QStringLiteral("<i>(?<PageNum>[^/]*)/(?<PageCount>\\d+)</i>");
  // Runs after the three patterns are set, because a script may spoil one of them; the address it
  // returns completes the rules.
  Rules.wcFileTextUrl = Case.Script(FService, Rules, Refused);

  TWenkuFile Record;
  Record.wfFileId = QStringLiteral("doc");
  Record.wfFileTitle = QStringLiteral("文档标题");
  // "gone" is never created, while the temporary folder above it exists.
  Record.wfFileName = Case.MissingFolder ? FFolder.FilePath(QStringLiteral("gone/文档标题.txt"))
                                         : FFolder.FilePath(QStringLiteral("文档标题.txt"));
  // The row must exist before the worker starts: the token ties the worker's reports to it.
  const quint64 Token = FModel.Tasks().InsertTask(Record);
  EXPECT_EQ(ToolTip(TDownListModel::TitleColumn), "文档标题");
  EXPECT_TRUE(ToolTip(TDownListModel::ProgressColumn).isEmpty());

  new TDownWenkuThread(Record.wfFileId, Record.wfFileName, Rules, &FModel.Tasks(), Token,
                       THttpOptions{.ReadTimeoutMs = ReadTimeoutMs});
  ASSERT_TRUE(WaitUntil([this] { return FModel.StateIndex(0) == TDownListModel::StateFailed; }, 30000));

  EXPECT_EQ(int(FModel.Tasks().FailureReason(0).Kind), int(Case.Kind));
  EXPECT_EQ(FModel.Tasks().FailureReason(0).Status, Case.Status);
  const QString Line = QStringLiteral("下载失败：") + QString::fromUtf8(Case.Reason);
  // For Status404 the title cell reads "文档标题", a line break, then "下载失败：状态 404"; the other cells
  // hold the second line alone.
  EXPECT_EQ(ToolTip(TDownListModel::TitleColumn), QStringLiteral("文档标题\n") + Line);
  for (int Column : {TDownListModel::StateColumn, TDownListModel::ProgressColumn, TDownListModel::ActionColumn})
    EXPECT_EQ(ToolTip(Column), Line) << "column " << Column;
  // The role gives the bare reason, without the prefix.
  EXPECT_EQ(FModel.data(FModel.index(0, 0), TDownListModel::FailureReasonRole).toString(),
            QString::fromUtf8(Case.Reason));
  // Hidden files count too, so a kept place of the walk, whose name starts with a dot, would fail
  // this.
  EXPECT_EQ(QDir(FFolder.Path()).entryList(QDir::Files | QDir::Hidden), QStringList{}) << "nothing is left";
}

INSTANTIATE_TEST_SUITE_P(Faults, DownWenkuReason, ::testing::ValuesIn(Faults),
                         [](const ::testing::TestParamInfo<TFaultCase> &AInfo) {
                           // The name becomes part of the test's name, so it must be unique in the
                           // table and hold only letters, digits and underscores.
                           return std::string(AInfo.param.Name);
                         });

// No worker runs here: the test sends the reports itself, using the row's token as a worker would.
TEST(DownListModelReason, KeptWithAFailureOnlyAndForgottenOnRestart) {
  TDownListModel Model;
  TWenkuFile Record;
  Record.wfFileId = QStringLiteral("a");
  Record.wfFileTitle = QStringLiteral("A");
  const quint64 Token = Model.Tasks().InsertTask(Record);
  const auto Tip = [&](int AColumn) { return Model.data(Model.index(0, AColumn), Qt::ToolTipRole).toString(); };

  // A progress report carries no reason, even when one is given.
  Model.Tasks().ReportProgress(Token, 1, 3, false, {TFailureKind::Timeout});
  EXPECT_EQ(Model.Tasks().FailureReason(0), TFailureReason{});
  EXPECT_EQ(Tip(TDownListModel::TitleColumn), "A");

  // -1 for both page and count marks a failure, unlike the 1 of 3 above, so here the reason is
  // kept.
  Model.Tasks().ReportProgress(Token, -1, -1, false, {TFailureKind::Status, 503});
  EXPECT_EQ(Tip(TDownListModel::TitleColumn), "A\n下载失败：状态 503");

  // A failure whose reason is unknown still says that the task failed.
  const quint64 Second = Model.Tasks().RestartTask(0);
  // The restart has cleared the 503 and given the row a new token; the first one is now stale.
  EXPECT_EQ(Model.Tasks().FailureReason(0), TFailureReason{});
  EXPECT_EQ(Tip(TDownListModel::TitleColumn), "A");
  EXPECT_TRUE(Tip(TDownListModel::ProgressColumn).isEmpty());
  Model.Tasks().ReportProgress(Second, -1, -1, false);
  // With no reason given, the text ends without the colon.
  EXPECT_EQ(Tip(TDownListModel::ProgressColumn), "下载失败");

  // A report with an old token changes nothing.
  Model.Tasks().ReportProgress(Token, -1, -1, false, {TFailureKind::Refused});
  // Had the stale report counted, the tip would now end in "：连接被拒绝".
  EXPECT_EQ(Tip(TDownListModel::ProgressColumn), "下载失败");
}

}  // namespace
