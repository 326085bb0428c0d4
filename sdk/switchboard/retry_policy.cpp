#include "sdk/switchboard/retry_policy.hpp"

#include <algorithm>
#include <charconv>

namespace ostrel {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

std::optional<std::uint64_t> read_seconds(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

milliseconds base_delay(std::optional<std::string_view> retry_after) {
  const auto n = retry_after ? read_seconds(*retry_after) : std::nullopt;
  if (!n) return seconds(1);
  if (*n == 0) return milliseconds(100);
  return seconds(std::min<std::uint64_t>(*n, 10));
}

milliseconds jitter(std::chrono::system_clock::time_point now) {
  const auto since_epoch = now.time_since_epoch();
  if (since_epoch < decltype(since_epoch)::zero()) return milliseconds(0);
  const auto millis = std::chrono::duration_cast<milliseconds>(since_epoch).count();
  return milliseconds(millis % 1000 % 250);
}

}  // namespace

std::optional<std::string_view> kept_retry_after(std::optional<std::string_view> raw) {
  if (!raw) return std::nullopt;
  const bool visible = std::ranges::all_of(*raw, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 32 && byte <= 126) || byte == '\t';
  });
  return visible ? raw : std::nullopt;
}

milliseconds retry_delay(std::optional<std::string_view> retry_after,
                         std::chrono::system_clock::time_point now) {
  return base_delay(retry_after) + jitter(now);
}

ResponseVerdict judge_response(std::uint16_t status, Json body, std::uint32_t attempts,
                               std::uint32_t allowed) {
  using Kind = SwitchboardError::Kind;
  if (status >= 200 && status <= 299) {
    return ResponseVerdict(std::in_place_type<Json>, std::move(body));
  }
  if (status == 429 && attempts < allowed) return RetryLater{};
  if (status == 401) return SwitchboardError{.kind = Kind::Refused, .detail = error_text(body)};
  return SwitchboardError{.kind = Kind::Status, .status = status, .detail = error_text(body)};
}

}  // namespace ostrel
