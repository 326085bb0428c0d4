/*
 * Picks the mode of a run and gives the commands their shared argument handling. A command first
 * passes its arguments through split_flag_values, then check_usage, then asks has_switch. These
 * three agree that whatever follows a flag is its value, even when it looks like an option.
 */
#include "agent/modes/mode.hpp"

#include "platform/terminal.hpp"

#include <algorithm>
#include <exception>

namespace ostrel {

// Expects the arguments without the program's name. An unknown first argument means the protocol,
// so "--url X --check" starts the agent and does not run the check.
Mode mode_of(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return Mode::Protocol;
  const std::string& first = arguments.front();
  if (first == "--version") return Mode::Version;
  if (first == "--help") return Mode::Help;
  if (first == "--check") return Mode::Check;
  if (first == "--setup") return Mode::Setup;
  return Mode::Protocol;
}

// The command's own status passes through unchanged; the 1 at the end is reached only from a
// handler.
int run_guarded(std::string_view name, const std::function<int()>& command) {
  try {
    return command();
  } catch (const std::exception& error) {
    platform::write_prompt("ostrel-acp " + std::string(name) +
                           ": stopped by an unexpected failure: " + error.what() + "\n");
  } catch (...) {
    platform::write_prompt("ostrel-acp " + std::string(name) +
                           ": stopped by an unexpected failure\n");
  }
  return 1;
}

std::expected<void, std::string> check_usage(const std::vector<std::string>& arguments,
                                             std::initializer_list<std::string_view> flags,
                                             std::initializer_list<std::string_view> switches) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (std::ranges::find(switches, std::string_view(argument)) != switches.end()) continue;
    if (std::ranges::find(flags, std::string_view(argument)) == flags.end()) {
      // Not repeated back unless it looks like an option: it may be a pasted token.
      if (!argument.starts_with("--")) return std::unexpected(std::string("unexpected argument"));
      return std::unexpected("unknown option " + argument);
    }
    // In "--url --help" the second word is the value of --url, so only a flag in last place lacks
    // one.
    if (i + 1 == arguments.size()) return std::unexpected(argument + " needs a value");
    ++i;
  }
  return {};
}

std::vector<std::string> split_flag_values(std::vector<std::string> arguments,
                                           std::initializer_list<std::string_view> flags) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string& argument = arguments[i];
    const auto equals = argument.find('=');
    // Without the npos test a plain "--url" would match here as a whole, and equals + 1 would wrap
    // round to 0.
    const bool joined =
        equals != std::string::npos &&
        std::ranges::find(flags, std::string_view(argument).substr(0, equals)) != flags.end();
    if (joined) {
      out.push_back(argument.substr(0, equals));
      out.push_back(argument.substr(equals + 1));
      continue;
    }
    // Worked out before the move below, which leaves `argument` without a dependable text.
    const bool takes_value = std::ranges::find(flags, std::string_view(argument)) != flags.end();
    out.push_back(std::move(argument));
    // The next argument is a value, whatever it looks like.
    if (takes_value && i + 1 < arguments.size()) out.push_back(std::move(arguments[++i]));
  }
  return out;
}

bool has_switch(const std::vector<std::string>& arguments,
                std::initializer_list<std::string_view> flags, std::string_view name) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == name) return true;
    // Steps over the value, so "--config --help" does not ask for help.
    if (std::ranges::find(flags, std::string_view(arguments[i])) != flags.end()) ++i;
  }
  return false;
}

}  // namespace ostrel
