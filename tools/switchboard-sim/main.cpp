// switchboard-sim: the local switchboard as a process, for the demo, the benchmarks and tests
// that need a server of their own. Runs until SIGINT or SIGTERM.
#include <chrono>
#include <csignal>
#include <exception>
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
  const auto arguments = ostrel::tools::read_server_arguments<ostrel::sim::Options>(argc, argv, take_own);
  if (!arguments) {
    std::cerr << usage;
    return 2;
  }
  const sigset_t stop_signals = ostrel::tools::block_stop_signals();
  try {
    ostrel::sim::Switchboard switchboard(arguments->options);
    if (arguments->port_file) {
      ostrel::tools::write_port_file(*arguments->port_file, switchboard.port());
    }
    std::cout << "switchboard-sim listening on " << switchboard.base_url() << std::endl;
    ostrel::tools::wait_for_stop(stop_signals);
  } catch (const std::exception& error) {
    std::cerr << "switchboard-sim: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
