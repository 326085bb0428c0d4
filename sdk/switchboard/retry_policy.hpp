// What a request does with each answer: accept it, wait and send again (429), or fail.
// Pure functions; the request coroutine performs the waits they ask for.
#pragma once

#include "sdk/switchboard/switchboard_error.hpp"
#include "sdk/text/json_text.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

namespace ostrel {

// Sends of one request before a 429 is given up on.
inline constexpr std::uint32_t max_attempts = 5;

// A "retry-after" value counts only when every byte is visible ASCII or a tab.
std::optional<std::string_view> kept_retry_after(std::optional<std::string_view> raw);

// How long to wait after a 429: whole seconds from "retry-after" (0 means 100 ms, capped at
// 10 s, 1 s when absent or unreadable) plus 0-249 ms of jitter taken from the wall clock, so
// that clients told the same value do not all come back at once.
std::chrono::milliseconds retry_delay(std::optional<std::string_view> retry_after,
                                      std::chrono::system_clock::time_point now);

// How a client takes the answers it gets: how many sends a 429 allows, and whether a success
// must carry JSON.
struct CallPolicy {
  std::uint32_t attempts = max_attempts;
  bool json_only = false;
};

struct RetryLater {};
using ResponseVerdict = std::variant<Json, RetryLater, SwitchboardError>;

// `attempts` counts the sends so far, this answer's included, out of `allowed`; `body` is the
// parsed body (null when empty or not JSON).
ResponseVerdict judge_response(std::uint16_t status, Json body, std::uint32_t attempts,
                               std::uint32_t allowed = max_attempts);

}  // namespace ostrel
