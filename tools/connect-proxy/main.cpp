// connect-proxy: the test proxy as a process, for the demo and for trying the program behind a
// proxy by hand. Prints one line per request it answers. Runs until SIGINT or SIGTERM.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "tools/common/server_arguments.hpp"
#include "tools/common/server_process.hpp"
#include "tools/connect-proxy/connect_proxy.hpp"

namespace {

constexpr std::string_view usage =
    "usage: connect-proxy [--port N] [--port-file PATH] [--cert PEM --key PEM]\n"
    "                     [--credentials-file PATH] [--refuse HOST:PORT]... [--host "
    "NAME=ADDRESS]...\n";

// The credentials come from a file, so they never show in the process list.
std::optional<std::string> first_line_of(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::string line;
  if (!std::getline(file, line) || line.empty()) return std::nullopt;
  return line;
}

bool take_own(ostrel::proxy::ProxyOptions& options, std::string_view name,
              const std::string& value) {
  if (name == "--credentials-file") {
    options.credentials = first_line_of(value);
    return options.credentials.has_value();
  }
  if (name == "--refuse") {
    options.refused.insert(value);
  } else if (name == "--host") {
    const auto equals = value.find('=');
    if (equals == std::string::npos) return false;
    options.hosts[value.substr(0, equals)] = value.substr(equals + 1);
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  auto arguments =
      ostrel::tools::read_server_arguments<ostrel::proxy::ProxyOptions>(argc, argv, take_own);
  if (!arguments) {
    std::cerr << usage;
    return 2;
  }
  arguments->options.on_request = [](const ostrel::proxy::ProxyRecord& record) {
    std::cout << record.request_line << " -> " << record.status << std::endl;
  };
  return ostrel::tools::run_server_process(
      "connect-proxy", arguments->port_file, [&](const ostrel::tools::Listening& listening) {
        ostrel::proxy::ConnectProxy proxy(std::move(arguments->options));
        listening(proxy.port(), proxy.address());
      });
}
