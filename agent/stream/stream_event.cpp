#include "agent/stream/stream_event.hpp"

namespace ostrel {

std::size_t event_weight(const StreamEvent& event) {
  if (const auto* refusal = std::get_if<StreamRefusal>(&event)) {
    return sizeof(StreamEvent) + refusal->text.size();
  }
  const auto& task_event = std::get<TaskEvent>(event);
  // A step's update is a small tree; its text size times a few covers its nodes.
  const std::size_t update = task_event.update ? 4 * compact_text(*task_event.update).size() : 0;
  return sizeof(StreamEvent) + task_event.task.size() + task_event.text.size() + update;
}

}  // namespace ostrel
