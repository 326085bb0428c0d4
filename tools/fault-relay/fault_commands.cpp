/*
 * Turns one line of text into a changed set of faults. The work is done on a by-value copy that is
 * returned only when the whole line parses, so a bad setting late in a line discards the earlier
 * ones as well. The first word picks the branch, and each KEY=NUMBER after a direction is applied
 * once per direction it names.
 */
#include "tools/fault-relay/fault_commands.hpp"

#include <charconv>
#include <sstream>

namespace ostrel::relay {
namespace {

// A value of 0 for stall-after, reset-after or half-close-after means at the very first byte, not
// off; only "clear" empties these three.
std::expected<void, std::string> set(Faults& faults, std::string_view key, std::uint64_t value) {
  using std::chrono::milliseconds;
  const auto time = milliseconds(static_cast<milliseconds::rep>(value));
  if (key == "latency") {
    faults.latency = time;
  } else if (key == "jitter") {
    faults.jitter = time;
  } else if (key == "stall") {
    faults.stall = time;
  } else if (key == "bandwidth") {
    faults.bytes_per_second = value;
  } else if (key == "stall-after") {
    faults.stall_after = value;
  } else if (key == "reset-after") {
    faults.reset_after = value;
  } else if (key == "half-close-after") {
    faults.half_close_after = value;
  } else if (key == "slice") {
    faults.slice = static_cast<std::size_t>(value);
  } else {
    return std::unexpected("no fault is called " + std::string(key));
  }
  return {};
}

}  // namespace

std::expected<ConnectionFaults, std::string> apply_command(ConnectionFaults current,
                                                           std::string_view line) {
  std::istringstream words{std::string(line)};
  std::string verb;
  // A blank line changes nothing and is no error.
  if (!(words >> verb)) return current;
  if (verb == "clear") return ConnectionFaults{};
  if (verb == "connection") {
    std::string how;
    words >> how;
    // Both flags are rewritten, so a new mode replaces the old one and "normal" leaves both false.
    current.never_read = how == "never-read";
    current.close_on_accept = how == "close-on-accept";
    if (!current.never_read && !current.close_on_accept && how != "normal") {
      return std::unexpected("connection takes normal, never-read or close-on-accept");
    }
    return current;
  }
  const bool to_server = verb == "to-server" || verb == "both";
  const bool to_client = verb == "to-client" || verb == "both";
  if (!to_server && !to_client) return std::unexpected("no command is called " + verb);
  for (std::string setting; words >> setting;) {
    const auto equals = setting.find('=');
    std::uint64_t value = 0;
    // Without '=', npos + 1 wraps to 0, so the pointer stays inside the string and the substituted
    // error skips the parse. "slice=8" parses from the 8; "slice=", "slice=-1" and "slice=8k" are
    // turned down below.
    const char* first = setting.data() + equals + 1;
    const char* last = setting.data() + setting.size();
    const auto [end, error] = equals == std::string::npos
                                  ? std::from_chars_result{first, std::errc::invalid_argument}
                                  : std::from_chars(first, last, value);
    if (error != std::errc{} || end != last) {
      return std::unexpected("write each fault as KEY=NUMBER: " + setting);
    }
    const std::string_view key(setting.data(), equals);
    if (to_server) {
      if (auto done = set(current.to_server, key, value); !done)
        return std::unexpected(done.error());
    }
    if (to_client) {
      if (auto done = set(current.to_client, key, value); !done)
        return std::unexpected(done.error());
    }
  }
  return current;
}

}  // namespace ostrel::relay
