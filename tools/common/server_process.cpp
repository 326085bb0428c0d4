#include "tools/common/server_process.hpp"

#include <pthread.h>

#include <fstream>
#include <stdexcept>

namespace ostrel::tools {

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

}  // namespace ostrel::tools
