// switchboard-sim: the local switchboard as a process, for the demo, the benchmarks and tests
// that need a server of their own. Runs until SIGINT or SIGTERM.
#include <pthread.h>

#include <charconv>
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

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

// Written beside the target and renamed over it, so a reader never sees half a number.
void write_port_file(const std::filesystem::path& path, std::uint16_t port) {
  auto partial = path;
  partial += ".partial";
  {
    std::ofstream file(partial, std::ios::trunc);
    file << port << '\n';
    if (!file.flush()) throw std::runtime_error("cannot write " + partial.string());
  }
  std::filesystem::rename(partial, path);
}

}  // namespace

int main(int argc, char** argv) {
  const auto arguments = parse_arguments(argc, argv);
  if (!arguments) {
    std::cerr << usage;
    return 2;
  }
  // Blocked before the server thread starts, so that it inherits the mask and only sigwait
  // below takes these signals.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  try {
    ostrel::sim::Switchboard switchboard(arguments->options);
    if (arguments->port_file) write_port_file(*arguments->port_file, switchboard.port());
    std::cout << "switchboard-sim listening on " << switchboard.base_url() << std::endl;
    int received = 0;
    sigwait(&stop_signals, &received);
  } catch (const std::exception& error) {
    std::cerr << "switchboard-sim: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
