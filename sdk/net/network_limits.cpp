#include "sdk/net/network_limits.hpp"

#include "platform/process_text.hpp"

#include <charconv>
#include <cstdint>

namespace ostrel {
namespace {

// OSTREL_TEST_SHORTEN_LIMITS=N (a whole number from 1) divides every limit by N, so tests can
// wait limits out quickly; any other value, or none, leaves them whole. It can never lengthen one.
std::int64_t shortening() {
  const auto value = platform::environment_variable("OSTREL_TEST_SHORTEN_LIMITS");
  if (!value) return 1;
  std::int64_t divisor = 0;
  const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), divisor);
  if (error != std::errc{} || end != value->data() + value->size() || divisor < 1) return 1;
  return divisor;
}

}  // namespace

std::chrono::milliseconds applied_limit(std::chrono::milliseconds limit) {
  static const std::int64_t divisor = shortening();
  return limit / divisor;
}

StepLimit::StepLimit(std::chrono::milliseconds limit)
    : limit_(applied_limit(limit)), deadline_(std::chrono::steady_clock::now() + limit_) {}

bool StepLimit::ran_out() const { return std::chrono::steady_clock::now() >= deadline_; }

std::string mebibytes(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

std::string timed_out(std::string_view step, std::chrono::milliseconds applied) {
  const auto millis = applied.count();
  const std::string after =
      millis % 1000 == 0 ? std::to_string(millis / 1000) + " s" : std::to_string(millis) + " ms";
  return std::string(step) + " timed out after " + after;
}

}  // namespace ostrel
