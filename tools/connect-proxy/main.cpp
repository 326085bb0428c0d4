// connect-proxy: the test proxy as a process, for the demo and for trying the program behind a
// proxy by hand. Prints one line per request it answers. Runs until SIGINT or SIGTERM.
#include <charconv>
#include <csignal>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "tools/connect-proxy/connect_proxy.hpp"
#include "tools/switchboard-sim/server_process.hpp"

namespace {

constexpr std::string_view usage =
    "usage: connect-proxy [--port N] [--port-file PATH] [--cert PEM --key PEM]\n"
    "                     [--credentials-file PATH] [--refuse HOST:PORT]... [--host NAME=ADDRESS]...\n";

struct Arguments {
  ostrel::proxy::ProxyOptions options;
  std::optional<std::filesystem::path> port_file;
};

// The credentials come from a file, so they never show in the process list.
std::optional<std::string> first_line_of(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::string line;
  if (!std::getline(file, line) || line.empty()) return std::nullopt;
  return line;
}

std::optional<Arguments> parse_arguments(int argc, char** argv) {
  Arguments arguments;
  auto& options = arguments.options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    if (i + 1 >= argc) return std::nullopt;
    const std::string value = argv[++i];
    if (name == "--port") {
      const auto [end, error] =
          std::from_chars(value.data(), value.data() + value.size(), options.port);
      if (error != std::errc{} || end != value.data() + value.size()) return std::nullopt;
    } else if (name == "--port-file") {
      arguments.port_file = std::filesystem::path(value);
    } else if (name == "--cert") {
      options.cert_file = std::filesystem::path(value);
    } else if (name == "--key") {
      options.key_file = std::filesystem::path(value);
    } else if (name == "--credentials-file") {
      options.credentials = first_line_of(value);
      if (!options.credentials) return std::nullopt;
    } else if (name == "--refuse") {
      options.refused.insert(value);
    } else if (name == "--host") {
      const auto equals = value.find('=');
      if (equals == std::string::npos) return std::nullopt;
      options.hosts[value.substr(0, equals)] = value.substr(equals + 1);
    } else {
      return std::nullopt;
    }
  }
  return arguments;
}

}  // namespace

int main(int argc, char** argv) {
  auto arguments = parse_arguments(argc, argv);
  if (!arguments) {
    std::cerr << usage;
    return 2;
  }
  const sigset_t stop_signals = ostrel::sim::block_stop_signals();
  arguments->options.on_request = [](const ostrel::proxy::ProxyRecord& record) {
    std::cout << record.request_line << " -> " << record.status << std::endl;
  };
  try {
    ostrel::proxy::ConnectProxy proxy(std::move(arguments->options));
    if (arguments->port_file) ostrel::sim::write_port_file(*arguments->port_file, proxy.port());
    std::cout << "connect-proxy listening on " << proxy.address() << std::endl;
    ostrel::sim::wait_for_stop(stop_signals);
  } catch (const std::exception& error) {
    std::cerr << "connect-proxy: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
