#include "agent/modes/protocol_mode.hpp"

#include "agent/agent_state.hpp"
#include "agent/editor/editor_link.hpp"
#include "agent/message_loop.hpp"
#include "agent/stream/stream_loop.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <thread>

namespace ostrel {
namespace {

namespace asio = boost::asio;

std::int64_t milliseconds_since_epoch() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return millis < 0 ? 0 : millis;
}

}  // namespace

int run_protocol(std::vector<std::string> arguments) {
  // Declared first so it outlives the stream loop: the stream's tasks hold handles into it.
  std::optional<asio::io_context> main_context;
  try {
    main_context.emplace(1);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Failed building the Runtime: %s\n", error.what());
    return 1;
  }
  std::optional<StreamLoop> stream_loop(std::in_place);

  std::optional<AgentState> state_slot(std::in_place);
  AgentState& state = *state_slot;
  state.arguments = std::move(arguments);
  state.start_millis = milliseconds_since_epoch();
  auto [inbound_sender, inbound] = make_channel<Json>(main_context->get_executor());
  state.inbound = std::move(inbound);
  state.stream_loop = &*stream_loop;
  // An editor sends nothing after `initialize` until it has the answer, so that first line is read
  // and answered before a second thread exists.
  EditorReader editor_reader(std::move(inbound_sender));
  const bool input_goes_on = editor_reader.read_first_line();
  std::thread reader;

  asio::co_spawn(*main_context, run_message_loop(state), [](std::exception_ptr error) {
    if (error) std::rethrow_exception(error);
  });
  if (input_goes_on) {
    // Behind the loop's start: it runs once the loop waits, after the first answer. What is
    // already there (or the end of input) needs no thread to wait for it.
    asio::post(*main_context, [&] {
      if (editor_reader.read_what_is_waiting()) {
        reader = std::thread([&] { editor_reader.read_to_end(); });
      }
    });
  }
  main_context->run();

  // The loop only ends once input has ended, so the reader has finished or is about to.
  if (reader.joinable()) reader.join();
  stream_loop.reset();
  // Hand-overs posted by the stopped tasks still hold channel state: let them finish first.
  main_context->restart();
  main_context->poll();
  state_slot.reset();
  main_context.reset();
  return 0;
}

}  // namespace ostrel
