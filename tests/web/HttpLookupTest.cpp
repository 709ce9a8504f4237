// Name look-ups that hang, as with a resolver that does not answer: a client whose stop flag is
// set leaves at once instead of waiting for the look-up (the program's exit waits for its
// workers). The C library's look-up of this test program is replaced: names ending in
// ".stalled-lookup.test" wait until the test lets them go, every other name is looked up as
// usual.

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
int StalledLookups = 0;  // look-ups of a stalled name begun so far
bool LookupsReleased = false;

void ReleaseStalledLookups() {
  std::lock_guard Lock(LookupMutex);
  LookupsReleased = true;
  LookupChanged.notify_all();
}

}  // namespace

extern "C" int getaddrinfo(const char *ANode, const char *AService, const addrinfo *AHints,
                           addrinfo **AResult) noexcept {
  using TLookup = int (*)(const char *, const char *, const addrinfo *, addrinfo **);
  static const auto Real = reinterpret_cast<TLookup>(dlsym(RTLD_NEXT, "getaddrinfo"));
  if (ANode && QByteArray(ANode).endsWith(".stalled-lookup.test")) {
    std::unique_lock Lock(LookupMutex);
    ++StalledLookups;
    LookupChanged.notify_all();
    LookupChanged.wait(Lock, [] { return LookupsReleased; });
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
    {
      std::unique_lock Lock(LookupMutex);
      LookupChanged.wait_for(Lock, std::chrono::seconds(30), [] { return StalledLookups > 0; });
    }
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
  EXPECT_EQ(StalledLookups, 1);
}

}  // namespace
