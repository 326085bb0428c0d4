#include "platform/terminal.hpp"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>

namespace ostrel::platform {
namespace {

// The terminal as it was before echo went off, for a signal that ends the program meanwhile.
termios echo_saved{};

constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Ctrl-C at the hidden prompt: the terminal gets its echo back and the cursor a new line, then
// the signal ends the program as it would have (a non-zero status for whoever started it).
extern "C" void restore_and_end(int signal_number) {
  ::tcsetattr(STDIN_FILENO, TCSANOW, &echo_saved);
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, "\n", 1);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

// Echo is off while this lives; restored even when reading fails or a signal ends the program.
// Changed at once, not flushed: what was typed or pasted ahead of the prompt is the answer.
class EchoOff {
 public:
  EchoOff() {
    if (::tcgetattr(STDIN_FILENO, &echo_saved) != 0) return;
    struct sigaction ending {};
    ending.sa_handler = restore_and_end;
    ::sigemptyset(&ending.sa_mask);
    for (std::size_t i = 0; i < std::size(ending_signals); ++i) {
      ::sigaction(ending_signals[i], &ending, &previous_[i]);
    }
    handling_ = true;
    termios quiet = echo_saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    active_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
  }
  ~EchoOff() {
    if (active_) ::tcsetattr(STDIN_FILENO, TCSANOW, &echo_saved);
    for (std::size_t i = 0; handling_ && i < std::size(ending_signals); ++i) {
      ::sigaction(ending_signals[i], &previous_[i], nullptr);
    }
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  struct sigaction previous_[std::size(ending_signals)]{};
  bool handling_ = false;
  bool active_ = false;
};

}  // namespace

bool standard_input_is_terminal() { return ::isatty(STDIN_FILENO) == 1; }
bool standard_output_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

std::expected<std::optional<std::string>, LineTooLong> read_input_line(std::string_view prompt,
                                                                       bool echo) {
  std::optional<EchoOff> quiet;
  if (!echo && standard_input_is_terminal()) quiet.emplace();
  write_prompt(prompt);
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
