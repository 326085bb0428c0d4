#include "platform/terminal.hpp"

#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace ostrel::platform {
namespace {

// Echo is off while this lives; restored even when reading fails.
class EchoOff {
 public:
  EchoOff() {
    if (::tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
  }
  ~EchoOff() {
    if (active_) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  termios saved_{};
  bool active_ = false;
};

}  // namespace

bool standard_input_is_terminal() { return ::isatty(STDIN_FILENO) == 1; }
bool standard_output_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

std::expected<std::optional<std::string>, LineTooLong> read_input_line(bool echo) {
  std::optional<EchoOff> quiet;
  if (!echo && standard_input_is_terminal()) quiet.emplace();
  static std::string carry;  // read past the last line; only the main thread reads lines
  auto line = read_line_at_most(carry, input_line_limit, [](char* data, std::size_t size) {
    for (;;) {
      const ssize_t n = ::read(STDIN_FILENO, data, size);
      if (n < 0 && errno == EINTR) continue;
      return static_cast<std::ptrdiff_t>(n);
    }
  });
  if (quiet) write_prompt("\n");  // the person's Enter was not echoed
  if (line && *line && !(*line)->empty() && (*line)->back() == '\r') (*line)->pop_back();
  return line;
}

void write_prompt(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace ostrel::platform
