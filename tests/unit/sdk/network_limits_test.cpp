#include "sdk/net/network_limits.hpp"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using namespace std::chrono_literals;

TEST(NetworkLimits, SayWhichStepTimedOutAndAfterHowLong) {
  EXPECT_EQ(timed_out("connecting", 30s), "connecting timed out after 30 s");
  EXPECT_EQ(timed_out("the switchboard's answer", 3s),
            "the switchboard's answer timed out after 3 s");
  EXPECT_EQ(timed_out("the TLS handshake", 1500ms), "the TLS handshake timed out after 1500 ms");
}

TEST(NetworkLimits, AreWholeOutsideTheTests) {
  // The unit tests run without OSTREL_TEST_SHORTEN_LIMITS.
  EXPECT_EQ(applied_limit(exchange_limit), 60s);
  const StepLimit step(connect_limit);
  EXPECT_EQ(step.limit(), 30s);
  EXPECT_FALSE(step.ran_out());
}

}  // namespace
}  // namespace ostrel
