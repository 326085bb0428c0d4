// How long each wait on the network may last, and how much one answer or stream message may
// hold. A healthy switchboard or proxy stays far within them; they only end waits on peers that
// went silent, and reads of answers that never end, so that nothing waits or grows for ever.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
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

// The largest event-stream message that is kept and relayed: 64 MiB. A task's closing message
// carries the agent's whole answer (once more, after its deltas), so this is the largest answer
// the program relays whole. It is four times the WebSocket library's own default (16 MiB, which
// failed the program on a 17 MiB answer): 64 MiB of text is far more than anyone reads in an
// editor, with room for JSON's escapes, which make a message longer than its text; and it is the
// largest request body the local switchboard takes, so no message posted to it is larger.
// Memory stays bounded: a message near the limit is held about three times over while it is
// relayed (the message, its text, the editor's line), one at a time, and the hand-over keeps at
// most 4 MiB of events waiting besides.
inline constexpr std::size_t stream_message_limit = std::size_t(64) << 20;
// A message beyond stream_message_limit is read past in bounded memory, so that the stream goes
// on after it (only its task's turn fails); one that runs on beyond this is no switchboard's,
// and its connection is left as after any failure.
inline constexpr std::uint64_t stream_message_read_past_limit =
    std::uint64_t(4) * stream_message_limit;
// The largest answer body to a request: the same as a stream message, since the answer to a
// posted prompt holds the prompt again. A body cut short or larger than this is a failure.
inline constexpr std::size_t answer_body_limit = stream_message_limit;

// "64 MiB", for a size limit in whole mebibytes.
std::string mebibytes(std::uint64_t bytes);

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
