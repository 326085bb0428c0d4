// Messages to agents and the tasks they open: idempotent posting, the agent's script played
// on the stream (after its runner is back when it was away), and stopping a task.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/switchboard-sim/http_exchange.hpp"

namespace ostrel::sim {

struct Simulation;

struct Task {
  std::string id;
  std::string agent_name;
  std::string prompt;
  std::optional<std::string> waiting_for;  // the away runner it waits for before it starts
  bool closed = false;                     // its closing message went out, or it was stopped
  std::string streamed;                    // the deltas sent so far, joined
};

struct TaskBoard {
  std::map<std::string, std::shared_ptr<Task>, std::less<>> tasks;
  std::vector<std::shared_ptr<Task>> waiting;               // for their runner, oldest first
  std::map<std::string, Json, std::less<>> answers_by_key;  // by idempotency key
  std::uint64_t messages_posted = 0;
  std::uint64_t tasks_opened = 0;
};

// POST /v1/messages with its parsed body.
HttpReply post_message(Simulation& sim, const Json& body);

// POST /v1/tasks/{id}/stop.
HttpReply stop_task(Simulation& sim, std::string_view task_id);

// Starts the waiting tasks whose runner is no longer away.
void start_waiting_tasks(Simulation& sim);

}  // namespace ostrel::sim
