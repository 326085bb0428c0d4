// Editor input through the line reader and the message loop, against a switchboard address
// that refuses every connection: each request gets exactly one answer, in order, and the
// output stays one JSON object per line.
#include "agent/agent_state.hpp"
#include "agent/editor/editor_link.hpp"
#include "agent/message_loop.hpp"
#include "fuzz_check.hpp"
#include "io_helpers.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace {

using ostrel::Json;
using ostrel::fuzz::check;

// Lines cross chunk boundaries often, as they do with a pipe.
constexpr std::size_t chunk_size = 64;

bool is_request(const Json& message) {
  if (!message.is_object()) return false;
  const auto id = message.find("id");
  const auto method = message.find("method");
  return id != message.end() && !id->is_null() && method != message.end() && method->is_string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ostrel::test::RefusingPort switchboard;
  static boost::asio::io_context io;
  io.restart();

  std::string written;
  std::vector<Json> request_ids;
  {
    auto [sender, inbound] = ostrel::make_channel<Json>(io.get_executor());
    ostrel::AgentState state;
    state.link = ostrel::EditorLink([&written](std::string_view line) { written += line; });
    ostrel::Settings settings;
    settings.url = switchboard.address();
    settings.token = "fuzz-token";
    state.settings = std::move(settings);
    state.token_advice = ostrel::token_advice(state.settings);
    state.inbound = std::move(inbound);
    // Never started: the switchboard refuses before any stream would open.
    ostrel::StreamLoop stream_loop;
    state.stream_loop = &stream_loop;

    // The reader's work, with the lines it queues noted for the checks below.
    const auto on_line = [&](std::string_view line) {
      const bool go_on = ostrel::queue_line(line, sender);
      if (go_on) {
        const auto message = ostrel::parse_editor_line(ostrel::strip_line_end(line));
        if (message && is_request(*message)) request_ids.push_back((*message)["id"]);
      }
      return go_on;
    };
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    ostrel::LineSplitter splitter;
    bool reading = true;
    for (std::size_t at = 0; reading && at < input.size(); at += chunk_size) {
      reading = splitter.feed(input.substr(at, chunk_size), on_line);
    }
    if (reading) splitter.finish(on_line);
    sender.close();

    boost::asio::co_spawn(io, ostrel::run_message_loop(state), [](std::exception_ptr error) {
      if (error) std::rethrow_exception(error);
    });
    io.run();
  }

  ostrel::fuzz::check_editor_lines(written);
  std::size_t answered = 0;
  for (std::string_view rest = written; !rest.empty(); ++answered) {
    const auto end = rest.find('\n');
    const Json answer = *ostrel::parse_json_text(rest.substr(0, end));
    check(answered < request_ids.size(), "no answer without a request");
    check(answer["id"] == request_ids[answered], "requests are answered in order");
    check(answer.contains("error") != answer.contains("result"), "a result or an error");
    rest.remove_prefix(end + 1);
  }
  check(answered == request_ids.size(), "every request is answered");
  return 0;
}
