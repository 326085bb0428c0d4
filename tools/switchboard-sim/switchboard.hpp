// The local switchboard: a real HTTP/1.1 + WebSocket server on 127.0.0.1 (plain or TLS) that
// serves the demo organisation, with a control API under /_sim/ for tests. It runs on a thread
// of its own; every piece of its state belongs to that thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::sim {

struct Options {
  std::uint16_t port = 0;                            // 0: pick a free port
  std::optional<std::filesystem::path> cert_file{};  // both set: serve TLS (https/wss) only
  std::optional<std::filesystem::path> key_file{};
  std::chrono::milliseconds frame_delay{15};  // pause between an agent's scripted frames
};

class Switchboard {
 public:
  // Listens at once on 127.0.0.1. Throws when the port is taken or the TLS files are unusable.
  explicit Switchboard(Options options = {});
  // Stops the server and joins its thread.
  ~Switchboard();
  Switchboard(const Switchboard&) = delete;
  Switchboard& operator=(const Switchboard&) = delete;

  std::uint16_t port() const;
  // "http://127.0.0.1:PORT", or "https://localhost:PORT" with TLS.
  std::string base_url() const;

  // Runs a control call (path "/_sim/...") on the server thread, waits for it and returns the
  // JSON that the HTTP call would answer. A call the control API refuses (4xx) throws
  // std::invalid_argument with its error text: in a test that is a bug of the test.
  nlohmann::json control(std::string_view method, std::string_view path,
                         nlohmann::json body = nullptr);

 private:
  struct Server;
  std::unique_ptr<Server> server_;
};

}  // namespace ostrel::sim
