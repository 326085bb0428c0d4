#include "sdk/switchboard/retry_policy.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace ostrel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

// A wall-clock instant whose milliseconds within the second are `millis`.
Clock::time_point at_millis(int millis) {
  return Clock::time_point(
      std::chrono::duration_cast<Clock::duration>(1'700'000'000s + 1ms * millis));
}

TEST(RetryDelay, ReadsEveryRetryAfterForm) {
  struct Case {
    std::optional<std::string> retry_after;
    std::chrono::milliseconds base;
  };
  const Case cases[] = {
      {std::nullopt, 1s},
      {"0", 100ms},
      {"3", 3s},
      {" 7 ", 7s},
      {"\t5\t", 5s},
      {"+2", 2s},
      {"10", 10s},
      {"11", 10s},
      {"120", 10s},
      {"18446744073709551615", 10s},
      {"18446744073709551616", 1s},  // beyond 64 bits
      {"-1", 1s},
      {"1.5", 1s},
      {"Wed, 21 Oct 2015 07:28:00 GMT", 1s},
      {"", 1s},
      {"+", 1s},
      {"++1", 1s},
      {"3 s", 1s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.retry_after.value_or("(absent)"));
    const auto value =
        c.retry_after ? std::optional<std::string_view>(*c.retry_after) : std::nullopt;
    EXPECT_EQ(retry_delay(value, at_millis(0)), c.base);
  }
}

TEST(RetryDelay, JitterIsTheClocksMillisecondsModulo250) {
  const std::pair<int, int> cases[] = {{0, 0},   {1, 1},     {249, 249},
                                       {250, 0}, {499, 249}, {999, 249}};
  for (const auto& [millis, jitter] : cases) {
    SCOPED_TRACE(millis);
    EXPECT_EQ(retry_delay("3", at_millis(millis)), 3s + std::chrono::milliseconds(jitter));
  }
  EXPECT_EQ(retry_delay("0", Clock::time_point(-1'500ms)), 100ms)
      << "before 1970 there is no jitter";
}

TEST(KeptRetryAfter, OnlyVisibleAsciiAndTabsCount) {
  EXPECT_EQ(kept_retry_after("5"), "5");
  EXPECT_EQ(kept_retry_after("\t5 "), "\t5 ");
  EXPECT_EQ(kept_retry_after("5\x80"), std::nullopt);
  EXPECT_EQ(kept_retry_after("5\x7f"), std::nullopt);
  EXPECT_EQ(kept_retry_after(std::nullopt), std::nullopt);
}

TEST(JudgeResponse, DecidesByStatusAndAttempts) {
  using Kind = SwitchboardError::Kind;
  const Json reason = {{"error", "no such agent"}};

  EXPECT_EQ(std::get<Json>(judge_response(200, reason, 1)), reason);
  EXPECT_EQ(std::get<Json>(judge_response(299, nullptr, 5)), nullptr);
  for (std::uint32_t attempt = 1; attempt < max_attempts; ++attempt) {
    EXPECT_TRUE(std::holds_alternative<RetryLater>(judge_response(429, reason, attempt)));
  }

  struct Failure {
    std::uint16_t status;
    Json body;
    std::uint32_t attempts;
    Kind kind;
    std::string detail;
  };
  const Failure failures[] = {
      {429, reason, max_attempts, Kind::Status, "no such agent"},
      {401, reason, 1, Kind::Refused, "no such agent"},
      {401, nullptr, 1, Kind::Refused, ""},
      {401, {{"error", 7}}, 1, Kind::Refused, ""},
      {403, reason, 1, Kind::Status, "no such agent"},
      {404, nullptr, 1, Kind::Status, ""},
      {500, reason, 1, Kind::Status, "no such agent"},
      {302, Json::array({"error"}), 1, Kind::Status, ""},
      {199, reason, 1, Kind::Status, "no such agent"},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.status);
    const auto verdict = judge_response(f.status, f.body, f.attempts);
    ASSERT_TRUE(std::holds_alternative<SwitchboardError>(verdict));
    const auto& error = std::get<SwitchboardError>(verdict);
    EXPECT_EQ(error.kind, f.kind);
    EXPECT_EQ(error.status, f.kind == Kind::Status ? f.status : 0);
    EXPECT_EQ(error.detail, f.detail);
  }
}

}  // namespace
}  // namespace ostrel
