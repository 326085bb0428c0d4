// fault-relay --to HOST:PORT [--port N] [--seed N]: relays 127.0.0.1:PORT to HOST:PORT and takes
// fault commands on standard input, one a line (fault_commands.hpp); "reset" resets every open
// connection. Prints "fault-relay: listening on 127.0.0.1:PORT" once it listens.
#include "tools/fault-relay/fault_commands.hpp"
#include "tools/fault-relay/fault_relay.hpp"

#include <charconv>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

std::optional<std::uint32_t> number(const std::string& text) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

int usage() {
  std::cerr << "usage: fault-relay --to HOST:PORT [--port N] [--seed N]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ostrel::relay;
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  RelayOptions options;
  bool target = false;
  if (arguments.size() % 2 != 0) return usage();
  for (std::size_t i = 0; i < arguments.size(); i += 2) {
    const std::string& flag = arguments[i];
    const std::string& value = arguments[i + 1];
    if (flag == "--to") {
      const auto colon = value.rfind(':');
      const auto port = colon == std::string::npos ? std::nullopt : number(value.substr(colon + 1));
      if (!port || *port == 0 || *port > 65535) return usage();
      options.host = value.substr(0, colon);
      options.port = static_cast<std::uint16_t>(*port);
      target = true;
    } else if (flag == "--port" && number(value) && *number(value) <= 65535) {
      options.listen_port = static_cast<std::uint16_t>(*number(value));
    } else if (flag == "--seed" && number(value)) {
      options.seed = *number(value);
    } else {
      return usage();
    }
  }
  if (!target) return usage();
  FaultRelay relay(options);
  std::cout << "fault-relay: listening on 127.0.0.1:" << relay.port() << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
    if (line == "reset") {
      relay.reset_all();
      continue;
    }
    auto changed = apply_command(relay.faults(), line);
    if (!changed) {
      std::cerr << "fault-relay: " << changed.error() << "\n";
      continue;
    }
    relay.set_faults(*changed);
  }
  return 0;
}
