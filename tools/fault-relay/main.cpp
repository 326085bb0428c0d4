// fault-relay --to HOST:PORT [--port N] [--seed N]: relays 127.0.0.1:PORT to HOST:PORT and takes
// fault commands on standard input, one a line (fault_commands.hpp); "reset" resets every open
// connection. Prints "fault-relay: listening on 127.0.0.1:PORT" once it listens.
#include "tools/common/server_arguments.hpp"
#include "tools/fault-relay/fault_commands.hpp"
#include "tools/fault-relay/fault_relay.hpp"

#include <iostream>
#include <string>

namespace {

int usage() {
  std::cerr << "usage: fault-relay --to HOST:PORT [--port N] [--seed N]\n";
  return 2;
}

}  // namespace

// The relay lives until standard input ends; returning then destroys it and its connections.
int main(int argc, char** argv) {
  using namespace ostrel::relay;
  using ostrel::tools::parse_number;
  RelayOptions options;
  bool target = false;
  const bool read = ostrel::tools::for_each_pair(
      argc, argv, [&](std::string_view name, const std::string& value) {
        if (name == "--to") {
          // Split at the last colon, so the host may contain colons itself: ::1:80 gives host ::1
          // and port 80.
          const auto colon = value.rfind(':');
          if (colon == std::string::npos) return false;
          const auto port = parse_number<std::uint16_t>(value.substr(colon + 1));
          // Port 0 cannot be connected to, so it is refused here, while --port 0 stays allowed and
          // asks for a free port.
          if (!port || *port == 0) return false;
          options.host = value.substr(0, colon);
          options.port = *port;
          target = true;
        } else if (name == "--port") {
          const auto port = parse_number<std::uint16_t>(value);
          if (!port) return false;
          options.listen_port = *port;
        } else if (name == "--seed") {
          const auto seed = parse_number<std::uint32_t>(value);
          if (!seed) return false;
          options.seed = *seed;
        } else {
          return false;
        }
        return true;
      });
  if (!read || !target) return usage();
  FaultRelay relay(options);
  // std::endl flushes, so a program reading this through a pipe gets the port before the relay
  // waits for input.
  std::cout << "fault-relay: listening on 127.0.0.1:" << relay.port() << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
    if (line == "reset") {
      relay.reset_all();
      continue;
    }
    // faults() returns a copy, and set_faults runs only once the command is accepted, so a bad
    // line is reported and leaves the current faults in force.
    auto changed = apply_command(relay.faults(), line);
    if (!changed) {
      std::cerr << "fault-relay: " << changed.error() << "\n";
      continue;
    }
    relay.set_faults(*changed);
  }
  return 0;
}
