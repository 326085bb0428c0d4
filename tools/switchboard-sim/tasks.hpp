// Messages to agents and the tasks they open: idempotent posting, the agent's script played
// on the stream (after its runner is back when it was away), and stopping a task. They change
// the whole simulation (its task board, its streams), so they stand above it.
#pragma once

#include <string_view>

#include "tools/switchboard-sim/http_exchange.hpp"

namespace ostrel::sim {

struct Simulation;

// POST /v1/messages with its parsed body.
HttpReply post_message(Simulation& sim, const Json& body);

// POST /v1/tasks/{id}/stop.
HttpReply stop_task(Simulation& sim, std::string_view task_id);

// Starts the waiting tasks whose runner is no longer away.
void start_waiting_tasks(Simulation& sim);

}  // namespace ostrel::sim
