/*
 * Keeps one queue per method and path, and erases a queue once its last answer is taken, so a
 * queue found in the map has a front.
 */
#include "tools/switchboard-sim/queued_responses.hpp"

namespace ostrel::sim {

void QueuedResponses::add(std::string method, std::string path, HttpReply reply,
                          std::uint64_t times) {
  // A stored zero would wrap round when take counts it down.
  if (times == 0) return;
  queues_[{std::move(method), std::move(path)}].push_back({std::move(reply), times});
}

std::optional<HttpReply> QueuedResponses::take(const std::string& method, const std::string& path) {
  const auto found = queues_.find({method, path});
  if (found == queues_.end()) return std::nullopt;
  auto& queue = found->second;
  // Copied, not moved, as the same entry may be served again.
  HttpReply reply = queue.front().reply;
  if (--queue.front().times_left == 0) queue.pop_front();
  if (queue.empty()) queues_.erase(found);
  return reply;
}

}  // namespace ostrel::sim
