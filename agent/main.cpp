// Process entry: the runtime (main task on this thread, worker threads for the event stream,
// a thread of its own for blocking reads of standard input), the commands a person types
// (--version, --help, --check, --setup), and the start sequence.
#include "agent/agent_state.hpp"
#include "agent/editor/editor_link.hpp"
#include "agent/editor/initialize.hpp"
#include "agent/message_loop.hpp"
#include "agent/modes/check_mode.hpp"
#include "agent/modes/help_text.hpp"
#include "agent/modes/mode.hpp"
#include "agent/modes/setup_mode.hpp"
#include "agent/session/settings.hpp"
#include "agent/stream/stream_loop.hpp"
#include "platform/console.hpp"
#include "platform/process_text.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;

unsigned __int128 milliseconds_since_epoch() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return millis < 0 ? 0 : static_cast<unsigned __int128>(millis);
}

}  // namespace

int main(int argc, char** argv) {
  ostrel::platform::prepare_standard_streams();
  std::vector<std::string> arguments = ostrel::platform::program_arguments(argc, argv);
  // A command's own arguments: those after its name.
  const auto rest = [&] {
    return std::vector<std::string>(arguments.begin() + 1, arguments.end());
  };
  switch (ostrel::mode_of(arguments)) {
    case ostrel::Mode::Version:
      ostrel::write_stdout_line(std::string("ostrel-acp ") + ostrel::program_version + "\n");
      return 0;
    case ostrel::Mode::Help:
      ostrel::write_stdout_line(ostrel::help_text());
      return 0;
    case ostrel::Mode::Check:
      return ostrel::run_guarded("--check", [&] { return ostrel::run_check(rest()); });
    case ostrel::Mode::Setup:
      return ostrel::run_guarded("--setup", [&] { return ostrel::run_setup(rest()); });
    case ostrel::Mode::Protocol:
      break;
  }

  // Declared first so it outlives the workers: their tasks hold handles into it.
  std::optional<asio::io_context> main_context;
  std::optional<asio::thread_pool> workers;
  std::optional<ostrel::StreamLoop> stream_loop;
  try {
    main_context.emplace(1);
    workers.emplace(std::max(1u, std::thread::hardware_concurrency()));
    stream_loop.emplace(workers->get_executor());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Failed building the Runtime: %s\n", error.what());
    return 1;
  }

  std::optional<ostrel::AgentState> state_slot(std::in_place);
  ostrel::AgentState& state = *state_slot;
  state.settings = ostrel::resolve_settings(arguments, ostrel::platform::environment_variable);
  state.arguments = std::move(arguments);
  state.token_advice = ostrel::token_advice(state.settings);
  state.start_millis = milliseconds_since_epoch();
  auto [inbound_sender, inbound] = ostrel::make_channel<ostrel::Json>(main_context->get_executor());
  state.inbound = std::move(inbound);
  state.stream_loop = &*stream_loop;
  std::thread reader([sender = std::move(inbound_sender)]() mutable {
    // Whatever stops the reader (even running out of memory) is the end of input.
    try {
      ostrel::read_editor_lines(std::move(sender));
    } catch (const std::exception&) {
    }
  });

  asio::co_spawn(*main_context, ostrel::run_message_loop(state), [](std::exception_ptr error) {
    if (error) std::rethrow_exception(error);
  });
  main_context->run();

  // The loop only ends once input has ended, so the reader has finished or is about to.
  reader.join();
  stream_loop->stop();
  workers->stop();
  workers->join();
  workers.reset();
  stream_loop.reset();
  // Hand-overs posted by the stopped tasks still hold channel state: let them finish first.
  main_context->restart();
  main_context->poll();
  state_slot.reset();
  main_context.reset();
  return 0;
}
