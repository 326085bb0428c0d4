// switchboard-sim: the local switchboard as a process, for the demo, the benchmarks and tests
// that need a server of their own. Runs until SIGINT or SIGTERM.
#include <charconv>
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "tools/switchboard-sim/server_process.hpp"
#include "tools/switchboard-sim/switchboard.hpp"

namespace {

constexpr std::string_view usage =
    "usage: switchboard-sim [--port N] [--port-file PATH] [--cert PEM --key PEM] "
    "[--frame-delay-ms N]\n";

template <class Number>
std::optional<Number> parse_number(std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

struct Arguments {
  ostrel::sim::Options options;
  std::optional<std::filesystem::path> port_file;
};

std::optional<Arguments> parse_arguments(int argc, char** argv) {
  Arguments arguments;
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    if (i + 1 >= argc) return std::nullopt;
    const std::string_view value = argv[++i];
    if (name == "--port") {
      auto port = parse_number<std::uint16_t>(value);
      if (!port) return std::nullopt;
      arguments.options.port = *port;
    } else if (name == "--port-file") {
      arguments.port_file = std::filesystem::path(value);
    } else if (name == "--cert") {
      arguments.options.cert_file = std::filesystem::path(value);
    } else if (name == "--key") {
      arguments.options.key_file = std::filesystem::path(value);
    } else if (name == "--frame-delay-ms") {
      auto delay = parse_number<unsigned>(value);
      if (!delay) return std::nullopt;
      arguments.options.frame_delay = std::chrono::milliseconds(*delay);
    } else {
      return std::nullopt;
    }
  }
  return arguments;
}

}  // namespace

int main(int argc, char** argv) {
  const auto arguments = parse_arguments(argc, argv);
  if (!arguments) {
    std::cerr << usage;
    return 2;
  }
  const sigset_t stop_signals = ostrel::sim::block_stop_signals();
  try {
    ostrel::sim::Switchboard switchboard(arguments->options);
    if (arguments->port_file) {
      ostrel::sim::write_port_file(*arguments->port_file, switchboard.port());
    }
    std::cout << "switchboard-sim listening on " << switchboard.base_url() << std::endl;
    ostrel::sim::wait_for_stop(stop_signals);
  } catch (const std::exception& error) {
    std::cerr << "switchboard-sim: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
