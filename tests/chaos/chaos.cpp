// Chats against the local switchboard through the fault relay for a given time, with faults
// switched on and off at random on both paths (seeded; the seed is printed), each turn's text
// checked against what the switchboard sent. Writes per fault: how often, the turns it touched,
// those that ended well, the failures with their texts, text lost and text repeated (both must be
// 0), and the program's peak and final resident memory. Exit status 1 when text was lost or
// repeated, or a turn hung.
//   chaos [--seconds N] [--seed N]
#include "child_process.hpp"
#include "tools/fault-relay/fault_relay.hpp"
#include "tools/switchboard-sim/agent_script.hpp"
#include "tools/switchboard-sim/switchboard.hpp"

#include "sdk/text/json_text.hpp"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <thread>

namespace ostrel::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The counts for one fault name over the whole run. A turn adds one to times and one to a single
// outcome; failures maps an error's message to how often it came.
struct Tally {
  int times = 0;
  int ended_well = 0;
  int lost = 0;
  int repeated = 0;
  int hung = 0;
  std::map<std::string, int> failures;
};

// One fault, switched on as a turn starts and off after `hold`.
struct Fault {
  std::string name;
  relay::ConnectionFaults faults;
  // Makes the lifter thread in run() call reset_all() once during the turn, on top of the faults
  // set.
  bool reset_midway = false;
};

// Picks one of nine cases with equal chance and draws its strengths from the same generator.
// Braced lists are evaluated left to right, so a seed gives the same draws in the same order;
// adding or moving a draw changes what every later turn of that seed gets.
Fault pick_fault(std::mt19937& random) {
  const auto between = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  const auto ms = [](int n) { return std::chrono::milliseconds(n); };
  switch (between(0, 8)) {
    case 0:
      return {"none", {}};
    case 1:
      return {"latency and jitter",
              {.to_server = {.latency = ms(between(10, 80)), .jitter = ms(between(0, 40))},
               .to_client = {.latency = ms(between(10, 80)), .jitter = ms(between(0, 40))}}};
    case 2:
      return {"slices",
              {.to_server = {.slice = static_cast<std::size_t>(between(1, 9))},
               .to_client = {.slice = static_cast<std::size_t>(between(1, 9))}}};
    case 3:
      return {
          "bandwidth cap",
          {.to_client = {.bytes_per_second = static_cast<std::uint64_t>(between(2000, 20000))}}};
    case 4:
      return {"stall",
              {.to_client = {.stall_after = static_cast<std::uint64_t>(between(0, 3000)),
                             .stall = ms(between(200, 2500))}}};
    case 5:
      return {"reset mid-turn", {}, true};
    case 6:
      return {"reset after a byte, every connection",
              {.to_client = {.reset_after = static_cast<std::uint64_t>(between(400, 4000))}},
              true};
    case 7:
      return {"half-close towards the switchboard",
              {.to_server = {.half_close_after = static_cast<std::uint64_t>(between(0, 600))}},
              true};
    default:
      return {"new connections never read", {.never_read = true}, true};
  }
}

// Plays the editor's part: holds the program as a child process and exchanges JSON-RPC messages
// with it, one per line. ask() blocks until its answer or its limit, so there is one waiting
// request at a time.
class Editor {
 public:
  explicit Editor(std::string url)
      : child_(ChildOptions{
            .arguments = {"--agent", "scribe"},
            .environment = {{"OSTREL_URL", std::move(url)}, {"OSTREL_TOKEN", "demo-token"}}}) {}

  // The response to a request, with the messages before it; null when none came in time.
  Json ask(const std::string& method, const Json& params, std::vector<Json>* before,
           std::chrono::milliseconds limit) {
    // Ids rise with every call, so a late answer to an earlier request cannot pass for the answer
    // to this one.
    const std::int64_t id = next_id_++;
    child_.write_line(
        compact_text(Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}));
    const auto deadline = Clock::now() + limit;
    for (;;) {
      // Worked out afresh for each line, so a steady flow of other messages cannot stretch the
      // wait past the limit.
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left <= 0ms) return nullptr;
      const auto line = child_.read_line(left);
      if (!line) return nullptr;
      Json message = parse_json_text(*line).value_or(nullptr);
      // A message with both an id and a method is a request from the program, whose ids may equal
      // ours, so it is not taken as the answer.
      if (message.contains("id") && message["id"] == id && !message.contains("method")) {
        return message;
      }
      if (before) before->push_back(std::move(message));
    }
  }

  // The line reads like "VmRSS:   5120 kB": stoul skips the blanks and stops at the unit, giving
  // 5120. The result is 0 when the file cannot be read or has no such line, so the child must
  // still be running.
  std::size_t resident_kib() const {
    std::ifstream status("/proc/" + std::to_string(child_.pid()) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("VmRSS:")) return std::stoul(line.substr(6));
    }
    return 0;
  }
  std::size_t peak_kib() const { return child_.peak_resident_kib(); }

 private:
  ChildProcess child_;
  std::int64_t next_id_ = 1;
};

// Joins the answer's pieces in the order they arrived, which is what makes a gap or a doubled
// piece show when compared with the text sent; updates of another kind add nothing.
std::string streamed_text(const std::vector<Json>& messages) {
  std::string text;
  for (const auto& message : messages) {
    const Json& update = message.value("/params/update"_json_pointer, Json());
    if (update.value("sessionUpdate", "") == "agent_message_chunk") {
      text += update["content"].value("text", "");
    }
  }
  return text;
}

// The relay points at the simulator and the editor at the relay, so the program's traffic passes
// through the faults. The three are destroyed in reverse order, the program first, so it does not
// outlive what it talks to.
int run(int seconds, std::uint32_t seed) {
  std::cout << "chaos: seed " << seed << ", " << seconds << " s" << std::endl;
  std::mt19937 random(seed);
  sim::Switchboard sim({.frame_delay = 20ms});
  relay::FaultRelay relay({.port = sim.port(), .seed = seed});
  Editor editor("http://127.0.0.1:" + std::to_string(relay.port()));
  // Opened before the first set_faults() call; all turns then share this one session.
  const Json opened =
      editor.ask("session/new", {{"cwd", "/tmp"}, {"mcpServers", Json::array()}}, nullptr, 30s);
  const std::string session = opened.value("/result/sessionId"_json_pointer, std::string());
  if (session.empty()) {
    std::cerr << "chaos: no chat opened: " << opened << "\n";
    return 1;
  }

  std::map<std::string, Tally> tallies;
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  // The time is looked at only between turns, so a turn begun just before the end is still played
  // out and can add up to its 120 s limit.
  for (int turn = 1; Clock::now() < end; ++turn) {
    const Fault fault = pick_fault(random);
    Tally& tally = tallies[fault.name];
    ++tally.times;
    const auto hold = std::chrono::milliseconds(std::uniform_int_distribution(200, 3000)(random));
    // Drawn even for faults without a reset, so the number of draws here does not depend on the
    // fault picked.
    const auto reset_at = std::chrono::milliseconds(std::uniform_int_distribution(0, 300)(random));
    // Set before the prompt is written, so the fault is already in place when the turn starts.
    relay.set_faults(fault.faults);
    // The fault is lifted after its hold; a reset comes early in the turn.
    std::jthread lifter([&, fault, hold, reset_at](std::stop_token stop) {
      const auto started = Clock::now();
      // Starts out true for faults without a reset; together with the assignment below it keeps
      // reset_all() to one call a turn at most.
      bool reset = !fault.reset_midway;
      while (!stop.stop_requested() && Clock::now() - started < hold) {
        if (!reset && Clock::now() - started >= reset_at) {
          relay.reset_all();
          reset = true;
        }
        std::this_thread::sleep_for(10ms);
      }
      relay.set_faults({});
    });

    const std::string prompt = "turn " + std::to_string(turn);
    std::vector<Json> before;
    const Json response = editor.ask(
        "session/prompt",
        {{"sessionId", session}, {"prompt", Json::array({{{"type", "text"}, {"text", prompt}}})}},
        &before, 120s);
    // The thread has to be gone before the next turn sets its fault: its closing set_faults({})
    // would otherwise wipe that fault out. It sleeps 10 ms at a time, so the stop is noticed
    // quickly.
    lifter.request_stop();
    lifter.join();
    relay.set_faults({});
    // Ends the run but not the report. The unanswered prompt may still be at work in the shared
    // session, and its late text would be counted as the next turn's.
    if (response.is_null()) {
      ++tally.hung;
      std::cerr << "chaos: turn " << turn << " (" << fault.name << ") got no answer\n";
      break;
    }
    // An error is an accepted way for a turn to end under a fault: it is listed with its message,
    // its partial text is not compared, and the exit status is not affected.
    if (response.contains("error")) {
      ++tally.failures[response.value("/error/message"_json_pointer, std::string())];
      continue;
    }
    const std::string text = streamed_text(before);
    const std::string sent = sim::friendly_answer("Scribe", prompt);
    if (text == sent && response["result"].value("stopReason", "") == "end_turn") {
      ++tally.ended_well;
    } else if (text.size() < sent.size() || sent.find(text) == std::string::npos) {
      ++tally.lost;
      std::cerr << "chaos: turn " << turn << " (" << fault.name << ") lost text: " << text << "\n";
    } else {
      ++tally.repeated;
      std::cerr << "chaos: turn " << turn << " (" << fault.name << ") repeated text: " << text
                << "\n";
    }
  }

  int bad = 0;
  std::cout << "| fault | times | ended well | failed | text lost | text repeated | hung |\n"
            << "|---|---|---|---|---|---|---|\n";
  for (const auto& [name, tally] : tallies) {
    int failed = 0;
    for (const auto& [text, count] : tally.failures) failed += count;
    std::cout << "| " << name << " | " << tally.times << " | " << tally.ended_well << " | "
              << failed << " | " << tally.lost << " | " << tally.repeated << " | " << tally.hung
              << " |\n";
    bad += tally.lost + tally.repeated + tally.hung;
  }
  for (const auto& [name, tally] : tallies) {
    for (const auto& [text, count] : tally.failures) {
      std::cout << "failed (" << name << ") " << count << "x: " << text << "\n";
    }
  }
  // Read while the editor object, and with it the child process, still exists; /proc has no entry
  // to read after that.
  std::cout << "resident: peak " << editor.peak_kib() / 1024.0 << " MiB, final "
            << editor.resident_kib() / 1024.0 << " MiB\n";
  std::cout << (bad == 0 ? "chaos: nothing lost, repeated or hung\n"
                         : "chaos: text lost or repeated, or a turn hung\n");
  return bad == 0 ? 0 : 1;
}

}  // namespace
}  // namespace ostrel::test

int main(int argc, char** argv) {
  int seconds = 60;
  std::uint32_t seed = std::random_device{}();
  // Arguments are taken as pairs of flag and value; the condition i + 1 < argc keeps argv[i + 1]
  // within the arguments.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--seconds") {
      seconds = std::stoi(argv[i + 1]);
    } else if (flag == "--seed") {
      seed = static_cast<std::uint32_t>(std::stoul(argv[i + 1]));
    } else {
      std::cerr << "usage: chaos [--seconds N] [--seed N]\n";
      return 2;
    }
  }
  return ostrel::test::run(seconds, seed);
}
