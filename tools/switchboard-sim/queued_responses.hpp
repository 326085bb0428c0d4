// Answers queued by the control API for one method and path; they are served in order before
// the normal handling, each as many times as it was queued for.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "tools/switchboard-sim/http_exchange.hpp"

namespace ostrel::sim {

class QueuedResponses {
 public:
  void add(std::string method, std::string path, HttpReply reply, std::uint64_t times);
  // The next queued answer for the method and path (without query), counted down.
  std::optional<HttpReply> take(const std::string& method, const std::string& path);
  void clear() { queues_.clear(); }

 private:
  struct Queued {
    HttpReply reply;
    std::uint64_t times_left;
  };
  std::map<std::pair<std::string, std::string>, std::deque<Queued>> queues_;
};

}  // namespace ostrel::sim
