// All state of the local switchboard. Only the server thread touches it (the control calls of
// other threads are posted there), so nothing in it is locked. It owns no I/O objects: those
// live in the coroutines that use them.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "tools/switchboard-sim/agent_script.hpp"
#include "tools/switchboard-sim/http_exchange.hpp"
#include "tools/switchboard-sim/organisation.hpp"
#include "tools/switchboard-sim/queued_responses.hpp"
#include "tools/switchboard-sim/request_log.hpp"
#include "tools/switchboard-sim/stream_hub.hpp"
#include "tools/switchboard-sim/task_board.hpp"

namespace ostrel::sim {

struct UpgradeRefusal {
  std::uint64_t times_left = 0;
  HttpReply reply;
};

struct Simulation {
  Simulation(boost::asio::any_io_executor executor, std::chrono::milliseconds frame_delay);

  // Back to the demo organisation, the demo token, the friendly script and empty queues and
  // log. Events, tasks and open streams stay.
  void reset();

  boost::asio::any_io_executor executor;
  std::chrono::milliseconds default_frame_delay;

  Organisation org;
  std::set<std::string, std::less<>> tokens;
  ScriptSettings script;
  HelloSettings hello;
  UpgradeRefusal refusal;
  QueuedResponses queued;
  RequestLog log;
  std::uint64_t upgrades = 0;  // stream upgrade attempts
  StreamHub streams;
  TaskBoard tasks;
};

}  // namespace ostrel::sim
