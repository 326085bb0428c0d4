// The tasks that messages to agents opened, and what posting keeps: state of the local
// switchboard, changed only by the operations in tasks.hpp.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdk/text/json_text.hpp"

namespace ostrel::sim {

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

  // Tasks whose script is still being played: frames of theirs are still to come.
  std::size_t playing() const {
    return static_cast<std::size_t>(std::ranges::count_if(tasks, [](const auto& entry) {
      return !entry.second->closed && !entry.second->waiting_for;
    }));
  }
};

}  // namespace ostrel::sim
