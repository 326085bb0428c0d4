// switchboard-sim: the local switchboard as a process, for the demo, the benchmarks and tests
// that need a server of their own. Runs until SIGINT or SIGTERM.
#include <chrono>
#include <iostream>
#include <string>
#include <string_view>

#include "tools/common/server_arguments.hpp"
#include "tools/common/server_process.hpp"
#include "tools/switchboard-sim/switchboard.hpp"

namespace {

constexpr std::string_view usage =
    "usage: switchboard-sim [--port N] [--port-file PATH] [--cert PEM --key PEM] "
    "[--frame-delay-ms N]\n";

bool take_own(ostrel::sim::Options& options, std::string_view name, const std::string& value) {
  if (name != "--frame-delay-ms") return false;
  const auto delay = ostrel::tools::parse_number<unsigned>(value);
  if (delay) options.frame_delay = std::chrono::milliseconds(*delay);
  return delay.has_value();
}

}  // namespace

int main(int argc, char** argv) {
  const auto arguments =
      ostrel::tools::read_server_arguments<ostrel::sim::Options>(argc, argv, take_own);
  if (!arguments) {
    std::cerr << usage;
    return 2;
  }
  return ostrel::tools::run_server_process(
      "switchboard-sim", arguments->port_file, [&](const ostrel::tools::Listening& listening) {
        ostrel::sim::Switchboard switchboard(arguments->options);
        listening(switchboard.port(), switchboard.base_url());
      });
}
