#include "web/AttemptPolicy.h"

#include "web/HostPace.h"
#include "web/HttpClient.h"

#include <algorithm>
#include <chrono>

namespace {

// The longest stretch of a hold between two looks at whether the work is still wanted.
constexpr auto GoneLookSlice = std::chrono::seconds(1);

}  // namespace

TNextAttempt TAttemptPolicy::AfterHttpError(int AAttempt, const EHttpError &AError) {
  if (AAttempt >= MaxAttempts) return {};
  // A proxy address that does not read, or credentials the proxy wants or turned down, give
  // the same answer at every attempt.
  if (AError.Kind == THttpErrorKind::Proxy &&
      (AError.Detail == THttpErrorDetail::BadProxy || AError.Detail == THttpErrorDetail::ProxyAuthRequired))
    return {};
  const bool RateLimit = AError.Kind == THttpErrorKind::Status && (AError.Status == 429 || AError.Status == 503);
  if (!RateLimit) return {true, PauseMs, false};
  if (AError.RetryAfterMs >= 0) return {true, AError.RetryAfterMs, true};
  const int Shift = std::min(FRateLimitRun++, 16);
  return {true, std::min<qint64>(qint64(PauseMs) << Shift, RateLimitPauseCapMs), false};
}

TNextAttempt TAttemptPolicy::AfterError(int AAttempt) const {
  if (AAttempt >= MaxAttempts) return {};
  return {true, PauseMs, false};
}

TNextAttempt TAttemptPolicy::AfterAnswer(int AAttempt) const {
  if (AAttempt >= MaxAttempts) return {};
  return {true, 0, false};
}

bool WaitOutServiceHold(qint64 AHoldMs, const std::atomic<bool> *AStopFlag, const std::function<bool()> &AGone) {
  const auto Until = HostPace::TClock::now() + std::chrono::milliseconds(AHoldMs);
  for (;;) {
    const auto Left = Until - HostPace::TClock::now();
    if (Left <= HostPace::TClock::duration::zero()) return true;
    if (!HostPace::Sleep(std::min<HostPace::TClock::duration>(Left, GoneLookSlice), AStopFlag)) return false;
    if (AGone && AGone()) return false;
  }
}
