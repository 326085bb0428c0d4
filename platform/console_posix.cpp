/*
 * Works straight on the process's input and output descriptors, with no buffer between, and
 * repeats calls a signal interrupted.
 */
#include "platform/console.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace ostrel::platform {

void prepare_standard_streams() {
  // Standard output may close before we stop writing; writes then fail quietly instead.
  std::signal(SIGPIPE, SIG_IGN);
}

std::ptrdiff_t read_standard_input(std::span<char> buffer) {
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? -1 : n;
  }
}

bool standard_input_waiting() {
  pollfd input{.fd = STDIN_FILENO, .events = POLLIN, .revents = 0};
  // The zero timeout makes poll return at once; it also reports a hang-up unasked, so a closed
  // pipe counts as waiting.
  return ::poll(&input, 1, 0) > 0;
}

void write_standard_output(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    // A pipe may take 3 of 10 bytes; the next round offers the other 7.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace ostrel::platform
