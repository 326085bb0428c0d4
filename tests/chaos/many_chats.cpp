// One program with many chats, prompts sent to them in turn, each answered with long text (1 MiB
// of deltas), the stream dropped every few turns: every answer must arrive whole; the program's
// resident memory is written after the chats open, after 10 rounds and at the end, to show it
// bounded rather than growing. A round is one prompt to each of 20 chats in turn.
//   many-chats [--chats N] [--rounds N]
#include "child_process.hpp"
#include "tools/switchboard-sim/switchboard.hpp"

#include "sdk/text/json_text.hpp"

#include <chrono>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace ostrel::test {
namespace {

using namespace std::chrono_literals;

constexpr int chats_per_round = 20;
// 1024 deltas of 1024 bytes each make the 1,048,576 bytes an answer must add up to.
constexpr int deltas = 1024;
const std::string delta_text(1024, 'a');

// In KiB, and 0 when the process has no readable status, so it is called only while the program
// runs.
std::size_t resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stoul(line.substr(6));
  }
  return 0;
}

double mib(std::size_t kib) { return static_cast<double>(kib) / 1024.0; }

int run(int chat_count, int rounds) {
  // The cost of a chat is divided by chat_count - 1, which must not be zero, and the middle memory
  // figure is taken in round 10, which must be reached.
  if (chat_count < 2 || rounds < 10) {
    std::cerr << "many-chats: at least 2 chats and 10 rounds\n";
    return 2;
  }
  sim::Switchboard sim({.frame_delay = 0ms});
  sim.control("POST", "/_sim/script",
              {{"deltas", deltas}, {"delta_text", delta_text}, {"steps", false}});
  ChildProcess program(
      ChildOptions{.arguments = {"--agent", "scribe"},
                   .environment = {{"OSTREL_URL", sim.base_url()}, {"OSTREL_TOKEN", "demo-token"}},
                   .working_directory = std::nullopt});
  std::int64_t next_id = 1;
  // Sends one request and reads up to its answer, adding the length of each text delta to
  // *text_size without keeping the text. The 60 s apply to each line, not to the whole request, so
  // a long answer may take longer as long as lines keep coming.
  const auto ask = [&](const std::string& method, const Json& params, std::size_t* text_size,
                       int drop_after) -> Json {
    const std::int64_t id = next_id++;
    program.write_line(
        compact_text(Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}));
    int updates = 0;
    for (;;) {
      const auto line = program.read_line(60s);
      if (!line) return nullptr;
      Json message = parse_json_text(*line).value_or(nullptr);
      if (message.contains("id") && message["id"] == id && !message.contains("method")) {
        return message;
      }
      const Json& update = message.value("/params/update"_json_pointer, Json());
      if (text_size && update.value("sessionUpdate", "") == "agent_message_chunk") {
        *text_size += update["content"].value("text", "").size();
      }
      // Counts every message before the answer, whatever its kind, and drops the stream when the
      // count equals drop_after, so at most once a request. The count is first compared at 1, so 0
      // and -1 mean no drop.
      if (++updates == drop_after) sim.control("POST", "/_sim/drop");
    }
  };

  std::vector<std::string> sessions;
  std::size_t first = 0;
  for (int i = 0; i < chat_count; ++i) {
    // The first chat signs in and opens the stream; the others cost only themselves.
    if (i == 1) first = resident_kib(program.pid());
    const Json opened =
        ask("session/new", {{"cwd", "/tmp"}, {"mcpServers", Json::array()}}, nullptr, 0);
    sessions.push_back(opened.value("/result/sessionId"_json_pointer, std::string()));
    if (sessions.back().empty()) {
      std::cerr << "many-chats: chat " << i << " did not open: " << opened << "\n";
      return 1;
    }
  }
  // The first chat's own cost is left out of the average: 10240 KiB with one chat and 18200 KiB
  // with 200 give 7960 / 199 = 40 KiB a chat.
  const std::size_t opened = resident_kib(program.pid());
  std::cout << "many-chats: " << chat_count << " chats open: " << mib(first)
            << " MiB with the first, " << mib(opened) << " MiB with all, "
            << static_cast<double>(opened - first) / (chat_count - 1) << " KiB a chat" << std::endl;

  const std::size_t whole = static_cast<std::size_t>(deltas) * delta_text.size();
  int turn = 0;
  int broken = 0;
  std::size_t after_ten = 0;
  for (int round = 1; round <= rounds; ++round) {
    // turn runs on across rounds, so the chats take their prompts in rotation. With 200 chats,
    // rounds 1 to 10 use each chat once, and chat 0 comes up again at turn 200, the start of round
    // 11.
    for (int i = 0; i < chats_per_round; ++i, ++turn) {
      const std::string& session = sessions[static_cast<std::size_t>(turn) % sessions.size()];
      std::size_t text_size = 0;
      // Every fifth turn loses its stream a little way in.
      const Json response = ask(
          "session/prompt",
          {{"sessionId", session},
           {"prompt", Json::array({{{"type", "text"}, {"text", "turn " + std::to_string(turn)}}})}},
          &text_size, turn % 5 == 0 ? 100 : -1);
      // The deltas are all alike, so the size is what tells: one missing delta leaves 1,047,552
      // bytes, one repeated gives 1,049,600. A broken turn is counted and the run goes on.
      if (response.value("/result/stopReason"_json_pointer, std::string()) != "end_turn" ||
          text_size != whole) {
        ++broken;
        std::cerr << "many-chats: turn " << turn << " ended " << response << " with " << text_size
                  << " of " << whole << " bytes\n";
      }
    }
    if (round == 10) after_ten = resident_kib(program.pid());
  }
  const std::size_t at_end = resident_kib(program.pid());
  std::cout << "many-chats: " << turn << " turns of " << whole / 1024 << " KiB, " << broken
            << " not whole; resident after 10 rounds " << mib(after_ten) << " MiB, after " << rounds
            << " rounds " << mib(at_end) << " MiB, peak " << mib(program.peak_resident_kib())
            << " MiB" << std::endl;
  // Memory is only printed, not judged: the status depends on the answers alone.
  return broken == 0 ? 0 : 1;
}

}  // namespace
}  // namespace ostrel::test

int main(int argc, char** argv) {
  int chats = 200;
  // With 20 prompts a round, 50 rounds make 1000 turns, about 1000 MiB of answer text in all.
  int rounds = 50;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--chats") {
      chats = std::stoi(argv[i + 1]);
    } else if (flag == "--rounds") {
      rounds = std::stoi(argv[i + 1]);
    } else {
      std::cerr << "usage: many-chats [--chats N] [--rounds N]\n";
      return 2;
    }
  }
  return ostrel::test::run(chats, rounds);
}
