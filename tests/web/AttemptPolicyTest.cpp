// The workers' attempt policy on its own: what follows each kind of failed attempt, the
// doubling pauses after rate-limited answers and where their run ends, and the wait out of a
// service's hold.

#include "web/AttemptPolicy.h"
#include "web/HttpClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <vector>

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

// One failure fed to the policy, and what it must answer. Http: a status error (0: a refused
// connection), with its Retry-After (-1: none); Own: an error of the worker's own; Answer: a
// status that is not the page, raising nothing; Read: an answer was read.
struct TStep {
  enum TKind { Http, Own, Answer, Read } Kind;
  int Attempt = 1;
  int Status = 0;
  qint64 RetryAfterMs = -1;
  bool Allowed = false;
  qint64 PauseMs = 0;
  bool ServiceHold = false;
};

EHttpError ErrorOf(const TStep &AStep) {
  if (AStep.Status == 0) return EHttpError(THttpErrorKind::Connect, "refused");
  EHttpError Error(THttpErrorKind::Status, "status", AStep.Status);
  Error.RetryAfterMs = AStep.RetryAfterMs;
  return Error;
}

struct TPolicyCase {
  const char *Name;
  std::vector<TStep> Steps;
};

void PrintTo(const TPolicyCase &ACase, std::ostream *AOut) { *AOut << ACase.Name; }

const TPolicyCase Cases[] = {
    {"AnErrorPausesOneSecond", {{TStep::Http, 1, 0, -1, true, 1000}, {TStep::Http, 2, 404, -1, true, 1000}}},
    {"TheOwnErrorsPauseOneSecond", {{TStep::Own, 1, 0, -1, true, 1000}, {TStep::Own, 4, 0, -1, true, 1000}}},
    {"AnAnswerThatIsNotThePageGoesOnAtOnce", {{TStep::Answer, 1, 0, -1, true, 0}}},
    {"NothingFollowsTheFifthAttempt",
     {{TStep::Http, 5}, {TStep::Own, 5}, {TStep::Answer, 5}, {TStep::Http, 5, 429, 3000}}},
    {"ARetryAfterIsTheServicesHold",
     {{TStep::Http, 1, 429, 3000, true, 3000, true}, {TStep::Http, 2, 503, 0, true, 0, true}}},
    {"WithoutRetryAfterTheyDouble",
     {{TStep::Http, 1, 503, -1, true, 1000},
      {TStep::Http, 2, 429, -1, true, 2000},
      {TStep::Http, 3, 503, -1, true, 4000},
      // Another error on the way neither doubles nor ends the run.
      {TStep::Http, 4, 0, -1, true, 1000},
      {TStep::Http, 4, 503, -1, true, 8000}}},
    {"AnAnswerReadEndsTheRun",
     {{TStep::Http, 1, 503, -1, true, 1000},
      {TStep::Http, 2, 503, -1, true, 2000},
      {TStep::Read},
      {TStep::Http, 1, 503, -1, true, 1000}}},
    // A fifth attempt's 503 is not paused after, so it does not count towards the next page.
    {"TheFifthAttemptDoesNotDouble",
     {{TStep::Http, 4, 503, -1, true, 1000}, {TStep::Http, 5, 503}, {TStep::Http, 1, 503, -1, true, 2000}}},
};

class AttemptPolicy : public ::testing::TestWithParam<TPolicyCase> {};

TEST_P(AttemptPolicy, WhatFollowsEachFailedAttempt) {
  TAttemptPolicy Policy;
  int N = 0;
  for (const TStep &Step : GetParam().Steps) {
    SCOPED_TRACE(N++);
    TNextAttempt Next;
    switch (Step.Kind) {
      case TStep::Http:
        Next = Policy.AfterHttpError(Step.Attempt, ErrorOf(Step));
        break;
      case TStep::Own:
        Next = Policy.AfterError(Step.Attempt);
        break;
      case TStep::Answer:
        Next = Policy.AfterAnswer(Step.Attempt);
        break;
      case TStep::Read:
        Policy.AnswerRead();
        continue;
    }
    EXPECT_EQ(Next.Allowed, Step.Allowed);
    if (!Step.Allowed) continue;
    EXPECT_EQ(Next.PauseMs, Step.PauseMs);
    EXPECT_EQ(Next.ServiceHold, Step.ServiceHold);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, AttemptPolicy, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<TPolicyCase> &AInfo) {
                           return std::string(AInfo.param.Name);
                         });

TEST(AttemptPolicyRun, TheDoublingStopsAtTwoMinutes) {
  TAttemptPolicy Policy;
  qint64 Last = 0;
  for (int Answer = 0; Answer < 40; ++Answer) {
    const TNextAttempt Next = Policy.AfterHttpError(1, ErrorOf({TStep::Http, 1, 429}));
    ASSERT_TRUE(Next.Allowed);
    EXPECT_GE(Next.PauseMs, Last) << "answer " << Answer;
    EXPECT_LE(Next.PauseMs, TAttemptPolicy::RateLimitPauseCapMs) << "answer " << Answer;
    Last = Next.PauseMs;
  }
  EXPECT_EQ(Last, TAttemptPolicy::RateLimitPauseCapMs);
}

TEST(ServiceHold, WaitsItOutWhileTheWorkIsWanted) {
  const auto Begin = TClock::now();
  EXPECT_TRUE(WaitOutServiceHold(150, nullptr, [] { return false; }));
  EXPECT_GE(TClock::now() - Begin, 150ms);
}

TEST(ServiceHold, EndsAtOnceWhenTheProgramStops) {
  const std::atomic<bool> Stop = true;
  const auto Begin = TClock::now();
  EXPECT_FALSE(WaitOutServiceHold(120000, &Stop, [] { return false; }));
  EXPECT_LT(TClock::now() - Begin, 1s);
}

}  // namespace
