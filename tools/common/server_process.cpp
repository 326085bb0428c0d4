/*
 * Runs a server until a stop signal and turns an exception from it into exit status 1. The signals
 * are blocked first, so one that arrives before the wait stays pending and ends it at once. The
 * port file is written before the line is printed, so a script that sees the line can already read
 * the file.
 */
#include "tools/common/server_process.hpp"

#include <pthread.h>

#include <csignal>
#include <exception>
#include <fstream>
#include <iostream>
#include <stdexcept>

namespace ostrel::tools {
namespace {

// Blocks SIGINT and SIGTERM (and ignores SIGPIPE).
sigset_t block_stop_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  return signals;
}

void wait_for_stop(const sigset_t& signals) {
  int received = 0;
  sigwait(&signals, &received);
}

// Written beside the target and renamed over it, so a reader never sees half a number.
void write_port_file(const std::filesystem::path& path, std::uint16_t port) {
  auto partial = path;
  partial += ".partial";
  {
    // The inner scope closes the file before the rename, and the flush turns a failed write into
    // an exception while the old target is still untouched.
    std::ofstream file(partial, std::ios::trunc);
    file << port << '\n';
    if (!file.flush()) throw std::runtime_error("cannot write " + partial.string());
  }
  std::filesystem::rename(partial, path);
}

}  // namespace

int run_server_process(std::string_view name, const std::optional<std::filesystem::path>& port_file,
                       const std::function<void(const Listening& listening)>& serve) {
  const sigset_t stop_signals = block_stop_signals();
  try {
    serve([&](std::uint16_t port, const std::string& address) {
      if (port_file) write_port_file(*port_file, port);
      std::cout << name << " listening on " << address << std::endl;
      wait_for_stop(stop_signals);
    });
  } catch (const std::exception& error) {
    std::cerr << name << ": " << error.what() << '\n';
    return 1;
  }
  return 0;
}

}  // namespace ostrel::tools
