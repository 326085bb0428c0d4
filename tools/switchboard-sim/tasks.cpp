/*
 * Turns posted messages into tasks and plays each task's scripted frames on the streams. Posting
 * opens one task per recipient and either starts it or parks it in the waiting list while its
 * runner is away; start_waiting_tasks later starts the parked ones. Each started task runs as its
 * own coroutine. The shared closed flag ties them together: the script's closing message or
 * stop_task sets it, and the coroutine and the waiting list both drop a closed task.
 */
#include "tools/switchboard-sim/tasks.hpp"

#include <exception>
#include <utility>
#include <variant>

#include "tools/switchboard-sim/net.hpp"
#include "tools/switchboard-sim/simulation.hpp"

namespace ostrel::sim {
namespace {

// Plays the frames on the stream, spaced by the delay, until they are done or the task is
// stopped. A delay of zero still yields between frames so that other work goes on.
asio::awaitable<void> play_script(Simulation& sim, std::shared_ptr<Task> task,
                                  std::vector<ScriptFrame> frames,
                                  std::chrono::milliseconds delay) {
  asio::steady_timer pause(sim.executor);
  for (auto& frame : frames) {
    if (delay.count() > 0) {
      pause.expires_after(delay);
      co_await pause.async_wait(as_result);
    } else {
      co_await asio::post(sim.executor, asio::use_awaitable);
    }
    // Tested after the pause because stop_task may have run during it; a stopped task publishes no
    // further script frame.
    if (task->closed) co_return;
    // Reads the text before publish() below moves the body away. After the deltas "Hel" and "lo"
    // it holds "Hello", which stop_task uses as its closing text.
    if (frame.kind == "delta") task->streamed += frame.body["text"].get_ref<const std::string&>();
    if (frame.kind == "message") task->closed = true;
    sim.streams.publish(
        {{"kind", std::move(frame.kind)}, {"task", task->id}, {"body", std::move(frame.body)}});
  }
}

// Clearing waiting_for makes the task count as playing. The script settings are read here and not
// when the message was posted, so a task that waited plays by those in force when its runner
// returns.
void start_task(Simulation& sim, const std::shared_ptr<Task>& task) {
  task->waiting_for.reset();
  auto frames = build_script(sim.script, task->id, task->agent_name, task->prompt);
  const auto delay = sim.script.frame_delay.value_or(sim.default_frame_delay);
  asio::co_spawn(sim.executor, play_script(sim, task, std::move(frames), delay),
                 [](std::exception_ptr error) {
                   if (error) std::rethrow_exception(error);
                 });
}

// The agents named by "to", or the reply that refuses the message.
std::variant<std::vector<const Json*>, HttpReply> recipients(const Simulation& sim,
                                                             const Json& to) {
  if (!to.is_array() || to.empty()) {
    return error_reply(400, "\"to\" must be a non-empty array of agent ids");
  }
  std::vector<const Json*> agents;
  for (const auto& id : to) {
    if (!id.is_string()) return error_reply(400, "\"to\" must be a non-empty array of agent ids");
    const Json* agent = sim.org.find_agent(id.get_ref<const std::string&>());
    // One bad id refuses the whole message before any task is opened. A repeated id is kept, so
    // naming an agent twice opens two tasks.
    if (agent == nullptr) return error_reply(404, "no such agent");
    agents.push_back(agent);
  }
  return agents;
}

}  // namespace

HttpReply post_message(Simulation& sim, const Json& body) {
  if (!body.is_object()) return error_reply(400, "the body must be a JSON object");
  const Json text = body.value("text", Json());
  if (!text.is_string()) return error_reply(400, "\"text\" must be a string");
  const Json key = body.value("idempotency_key", Json());
  if (!key.is_null() && !key.is_string()) {
    return error_reply(400, "\"idempotency_key\" must be a string");
  }

  auto& board = sim.tasks;
  if (key.is_string()) {
    // A known key gets the stored answer and opens nothing, even if the text or "to" now differs.
    // Refusals are not stored, so a key can be used again after one.
    const auto known = board.answers_by_key.find(key.get_ref<const std::string&>());
    if (known != board.answers_by_key.end()) return json_reply(200, known->second);
  }
  const Json to = body.value("to", Json());
  auto agents = recipients(sim, to);
  if (auto* refusal = std::get_if<HttpReply>(&agents)) return std::move(*refusal);

  Json opens = Json::array();
  for (const Json* agent : std::get<std::vector<const Json*>>(agents)) {
    auto task = std::make_shared<Task>();
    task->id = "task-" + std::to_string(++board.tasks_opened);
    const Json name = agent->value("name", Json());
    task->agent_name = name.is_string() ? name.get<std::string>() : "";
    task->prompt = text.get<std::string>();
    task->waiting_for = sim.org.away_runner(*agent);
    board.tasks.emplace(task->id, task);
    opens.push_back({{"task", task->id}});
    if (task->waiting_for) {
      board.waiting.push_back(task);
    } else {
      // No frame goes out before the answer is built: play_script suspends before each frame,
      // while this function never suspends.
      start_task(sim, task);
    }
  }

  // On a fresh board, a message to two agents answers with id "m-1" and opens "task-1" and
  // "task-2".
  Json answer{{"id", "m-" + std::to_string(++board.messages_posted)},
              {"from", sim.org.person.value("id", Json())},
              {"body", {{"opens", std::move(opens)}, {"text", text}, {"to", to}}}};
  if (key.is_string()) board.answers_by_key.emplace(key.get<std::string>(), answer);
  return json_reply(200, answer);
}

HttpReply stop_task(Simulation& sim, std::string_view task_id) {
  const auto found = sim.tasks.tasks.find(task_id);
  if (found == sim.tasks.tasks.end()) return error_reply(404, "no such task");
  Task& task = *found->second;
  if (!task.closed) {
    // Ends the script at its next check. Stopping again still answers 200 but publishes no second
    // closing message.
    task.closed = true;
    if (sim.script.stop_mode == StopMode::close) {
      sim.streams.publish(
          {{"kind", "message"},
           {"task", task.id},
           {"body", {{"closes", task.id}, {"text", task.streamed}, {"stopped", true}}}});
    }
  }
  return json_reply(200, Json::object());
}

void start_waiting_tasks(Simulation& sim) {
  auto& waiting = sim.tasks.waiting;
  std::vector<std::shared_ptr<Task>> still_waiting;
  for (auto& task : waiting) {
    // Tasks stopped while waiting leave the list here, not in stop_task. The others all have
    // waiting_for set, since only start_task clears it.
    if (task->closed) continue;
    if (sim.org.is_away(*task->waiting_for)) {
      still_waiting.push_back(std::move(task));
    } else {
      start_task(sim, task);
    }
  }
  waiting = std::move(still_waiting);
}

}  // namespace ostrel::sim
