/*
 * Turns each request into a JSON object as it arrives, so listing them only has to wrap the
 * entries.
 */
#include "tools/switchboard-sim/request_log.hpp"

namespace ostrel::sim {

void RequestLog::record(const HttpRequest& request) {
  entries_.push_back({{"method", request.method},
                      {"target", request.target},
                      {"headers", request.headers},
                      {"body", request.body}});
  // One call adds one entry, so dropping one restores the limit.
  if (entries_.size() > capacity) entries_.pop_front();
}

Json RequestLog::to_json() const { return {{"requests", entries_}}; }

}  // namespace ostrel::sim
