// Every /v1 request and stream upgrade received, in arrival order, for tests to inspect.
// It lives in memory only and is never written out, as it holds the tokens sent.
#pragma once

#include <cstddef>
#include <deque>

#include "tools/switchboard-sim/http_exchange.hpp"

namespace ostrel::sim {

class RequestLog {
 public:
  // Long benchmark runs would otherwise grow it without end; the oldest entries go first.
  static constexpr std::size_t capacity = 100'000;

  void record(const HttpRequest& request);
  void clear() { entries_.clear(); }
  // {"requests":[{"method","target","headers","body"}, ...]}
  Json to_json() const;

 private:
  std::deque<Json> entries_;
};

}  // namespace ostrel::sim
