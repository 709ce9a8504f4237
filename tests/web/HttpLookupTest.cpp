// Name look-ups that hang, as with a resolver that does not answer: a client whose stop flag is
// set leaves at once instead of waiting for the look-up (the program's exit waits for its
// workers). The C library's look-up of this test program is replaced: names ending in
// ".stalled-lookup.test" wait until the test lets them go, every other name is looked up as
// usual.

#include "platform/WorkerThread.h"
#include "tests/web/HttpWire.h"
#include "web/HttpClient.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <netdb.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

std::mutex LookupMutex;
std::condition_variable LookupChanged;
int StalledLookups = 0;  // look-ups of a stalled name begun since the last release
int Released = 0;        // releases so far; a look-up waits for the next one after its start

void ReleaseStalledLookups() {
  std::lock_guard Lock(LookupMutex);
  ++Released;
  StalledLookups = 0;
  LookupChanged.notify_all();
}

// Waits until a look-up of a stalled name has begun; false after 30 s.
bool WaitForStalledLookup() {
  std::unique_lock Lock(LookupMutex);
  return LookupChanged.wait_for(Lock, std::chrono::seconds(30), [] { return StalledLookups > 0; });
}

}  // namespace

extern "C" int getaddrinfo(const char *ANode, const char *AService, const addrinfo *AHints,
                           addrinfo **AResult) noexcept {
  using TLookup = int (*)(const char *, const char *, const addrinfo *, addrinfo **);
  static const auto Real = reinterpret_cast<TLookup>(dlsym(RTLD_NEXT, "getaddrinfo"));
  if (ANode && QByteArray(ANode).endsWith(".stalled-lookup.test")) {
    std::unique_lock Lock(LookupMutex);
    const int Release = Released + 1;
    ++StalledLookups;
    LookupChanged.notify_all();
    LookupChanged.wait(Lock, [Release] { return Released >= Release; });
    return EAI_NONAME;
  }
  return Real(ANode, AService, AHints, AResult);
}

namespace {

TEST(HttpClientLookup, StopFlagEndsAStalledNameLookupAtOnce) {
  std::atomic<bool> Stop{false};
  std::atomic<bool> Returned{false};
  std::chrono::steady_clock::time_point StoppedAt;
  THttpClient Client(THttpClient::DefaultReadTimeoutMs, &Stop);
  std::thread Stopper([&] {
    WaitForStalledLookup();
    StoppedAt = std::chrono::steady_clock::now();
    Stop = true;
    // Should the client wait for the look-up after all, the test fails instead of hanging.
    for (int Waited = 0; !Returned && Waited < 3000; Waited += 10)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ReleaseStalledLookups();
  });

  EXPECT_EQ(HttpWire::FailureOf(Client, QStringLiteral("http://docs.stalled-lookup.test/")), THttpErrorKind::Stopped);
  const auto Left = std::chrono::steady_clock::now();
  Returned = true;
  Stopper.join();
  EXPECT_LT(Left - StoppedAt, std::chrono::seconds(1));
  // Once stopping, no look-up goes out again.
  EXPECT_EQ(HttpWire::FailureOf(Client, QStringLiteral("http://again.stalled-lookup.test/")), THttpErrorKind::Stopped);
  std::lock_guard Lock(LookupMutex);
  EXPECT_EQ(StalledLookups, 0);
}

// A worker whose fetch is in a look-up that hangs when the program ends.
class TLookupWorker : public TWorkerThread {
protected:
  void Execute() override {
    THttpClient Client(THttpClient::DefaultReadTimeoutMs, &StopFlag());
    QByteArray Body;
    Client.Get(QStringLiteral("http://rules.stalled-lookup.test/WenkuPerlConfig.txt"), Body);
  }
};

// The program's exit waits for its workers (at most 2 s); one in a look-up that hangs ends
// within a second of the stop.
TEST(HttpClientLookup, TheExitsWaitEndsForAWorkerInAStalledLookup) {
  (new TLookupWorker)->Start();
  ASSERT_TRUE(WaitForStalledLookup());
  const auto Start = std::chrono::steady_clock::now();
  const bool AllEnded = TWorkerThread::StopAll(2000);
  const auto Waited = std::chrono::steady_clock::now() - Start;
  ReleaseStalledLookups();
  EXPECT_TRUE(AllEnded);
  EXPECT_LT(Waited, std::chrono::seconds(1));
  EXPECT_EQ(TWorkerThread::LiveCount(), 0);
}

}  // namespace
