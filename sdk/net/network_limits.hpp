// How long each wait on the network may last. A healthy switchboard or proxy answers far within
// them; they only end waits on peers that went silent, so that nothing waits for ever.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace ostrel {

inline constexpr std::chrono::seconds connect_limit{30};        // a TCP connection
inline constexpr std::chrono::seconds tls_handshake_limit{30};  // with the switchboard or a proxy
inline constexpr std::chrono::seconds tunnel_answer_limit{30};  // the proxy's answer to CONNECT
inline constexpr std::chrono::seconds exchange_limit{60};       // one request and its whole answer
// The event stream's opening and closing handshakes.
inline constexpr std::chrono::seconds stream_handshake_limit{30};
// A stream silent this long is pinged halfway through and closed when even the ping goes
// unanswered.
inline constexpr std::chrono::seconds stream_idle_limit{60};

// The limit as applied: `limit` itself, or shorter under the tests' OSTREL_TEST_SHORTEN_LIMITS.
std::chrono::milliseconds applied_limit(std::chrono::milliseconds limit);

// "STEP timed out after 30 s", for a step bounded by the applied limit `applied`.
std::string timed_out(std::string_view step, std::chrono::milliseconds applied);

// One bounded step: its applied limit and when it runs out.
class StepLimit {
 public:
  explicit StepLimit(std::chrono::milliseconds limit);

  std::chrono::milliseconds limit() const { return limit_; }
  bool ran_out() const;
  std::string timed_out(std::string_view step) const { return ostrel::timed_out(step, limit_); }

 private:
  std::chrono::milliseconds limit_;
  std::chrono::steady_clock::time_point deadline_;
};

}  // namespace ostrel
