// Process entry: the commands a person types (--version, --help, --check, --setup), or else the
// protocol mode an editor starts.
#include "agent/editor/editor_link.hpp"
#include "agent/editor/initialize.hpp"
#include "agent/modes/check_mode.hpp"
#include "agent/modes/help_text.hpp"
#include "agent/modes/mode.hpp"
#include "agent/modes/protocol_mode.hpp"
#include "agent/modes/setup_mode.hpp"
#include "platform/console.hpp"
#include "platform/process_text.hpp"
#include "platform/terminal.hpp"

#include <string>
#include <vector>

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
  // A person who typed the command (an editor never hands over a terminal) learns what it does.
  if (ostrel::platform::standard_input_is_terminal()) {
    ostrel::platform::write_prompt(
        "ostrel-acp waits for an editor's messages on standard input; `ostrel-acp --help` lists "
        "the commands\n");
  }
  return ostrel::run_protocol(std::move(arguments));
}
