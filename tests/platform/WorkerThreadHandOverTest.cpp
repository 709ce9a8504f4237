// Hand-overs whose answers come back at once and ones that take longer than a worker watches
// for them before it sleeps: either way the worker goes on only after the closure has run,
// and sees all it did.
#include "platform/WorkerThread.h"

#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

class TCallingWorker : public TWorkerThread {
public:
  TCallingWorker(std::function<void(TCallingWorker &)> ABody, std::atomic<bool> &ADone)
      : FBody(std::move(ABody)), FDone(ADone) {}
  ~TCallingWorker() override { FDone.store(true); }
  using TWorkerThread::Synchronize;

protected:
  void Execute() override { FBody(*this); }

private:
  std::function<void(TCallingWorker &)> FBody;
  std::atomic<bool> &FDone;
};

TEST(WorkerThreadHandOver, QuickAndSlowAnswersAreSeenWholeByTheirOwnWorker) {
  TWorkerThread::SetPauseScaleForTests(1.0);
  constexpr int Workers = 3, Calls = 30;
  // Written on the user-interface thread only, read by each worker after its hand-over.
  std::vector<std::vector<int>> Values(Workers, std::vector<int>(Calls, -1));
  std::vector<std::atomic<bool>> Done(Workers);
  std::atomic<int> Wrong{0}, Caught{0};
  for (int W = 0; W < Workers; ++W) {
    auto *Worker = new TCallingWorker(
        [&, W](TCallingWorker &AWorker) {
          for (int C = 0; C < Calls; ++C) {
            // Every third answer takes a few milliseconds, far longer than the watch.
            const bool Slow = (C + W) % 3 == 0;
            const bool Throws = C % 10 == 9;
            try {
              const bool Ran = AWorker.Synchronize([&, W, C, Slow, Throws] {
                if (Slow) std::this_thread::sleep_for(std::chrono::milliseconds(3));
                Values[W][C] = W * 1000 + C;
                if (Throws) throw std::runtime_error("from the closure");
              });
              if (!Ran || Throws) ++Wrong;
            } catch (const std::runtime_error &) {
              if (!Throws) ++Wrong;
              ++Caught;
            }
            if (Values[W][C] != W * 1000 + C) ++Wrong;
          }
        },
        Done[W]);
    Worker->Start();
  }
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (auto &Flag : Done)
          if (!Flag.load()) return false;
        return true;
      },
      30000));
  EXPECT_EQ(Wrong.load(), 0);
  EXPECT_EQ(Caught.load(), Workers * (Calls / 10));
}

}  // namespace
