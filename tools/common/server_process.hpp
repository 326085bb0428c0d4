// A local server run as a process of its own, until SIGINT or SIGTERM, telling a script which
// port it took.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::tools {

// Called by the server once it listens: writes the port file when there is one, prints
// "NAME listening on ADDRESS" and returns at SIGINT or SIGTERM.
using Listening = std::function<void(std::uint16_t port, const std::string& address)>;

// main's body: `serve` starts the server and calls `listening`; the server stops when `serve`
// returns. The stop signals are blocked before `serve` starts any thread, so that every thread
// inherits the mask and only the wait takes them. Gives main's exit status: 1, with the error,
// when the server could not start.
int run_server_process(std::string_view name, const std::optional<std::filesystem::path>& port_file,
                       const std::function<void(const Listening& listening)>& serve);

}  // namespace ostrel::tools
