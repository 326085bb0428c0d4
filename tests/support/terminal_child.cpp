/*
 * Runs the program under test on a pseudo-terminal, so that a test can type at it, read what it
 * prints and collect its exit status. Output is gathered in one growing string, and only while a
 * call polls the terminal: waiting for a text and waiting for the exit both feed it.
 */
#include "terminal_child.hpp"

#include "child_process.hpp"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

namespace ostrel::test {

TerminalChild::TerminalChild(std::vector<std::string> arguments,
                             std::map<std::string, std::string> environment) {
  if (::openpty(&terminal_, &child_side_, nullptr, nullptr, nullptr) != 0) {
    throw std::runtime_error("openpty failed");
  }
  std::vector<std::string> argv_text{program_under_test()};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<std::string> env_text;
  for (const auto& [name, value] : environment) env_text.push_back(name + "=" + value);
  // Both lists are built before the fork, which leaves the child nothing but system calls to make
  // before execve.
  std::vector<char*> argv = exec_list(argv_text);
  std::vector<char*> envp = exec_list(env_text);

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  // setsid comes first because only a session leader without a terminal can take one with
  // TIOCSCTTY. With it as controlling terminal, a typed Ctrl-C can reach the child as a signal.
  // Status 127 means execve failed.
  if (pid_ == 0) {
    ::setsid();
    ::ioctl(child_side_, TIOCSCTTY, 0);
    ::dup2(child_side_, STDIN_FILENO);
    ::dup2(child_side_, STDOUT_FILENO);
    ::dup2(child_side_, STDERR_FILENO);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
}

TerminalChild::~TerminalChild() {
  if (pid_ > 0 && !wait(std::chrono::seconds(5))) ::kill(pid_, SIGKILL);
  ::close(terminal_);
  ::close(child_side_);
}

const std::string& TerminalChild::shown_until(std::string_view text,
                                              std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The search covers everything shown since the start, so a text that appeared earlier returns at
  // once.
  while (shown_.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{terminal_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    char chunk[512];
    const ssize_t n = ::read(terminal_, chunk, sizeof chunk);
    if (n > 0) shown_.append(chunk, static_cast<std::size_t>(n));
  }
  return shown_;
}

void TerminalChild::type(std::string_view keys) {
  if (::write(terminal_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
    throw std::runtime_error("typing failed");
  }
}

bool TerminalChild::echoes() const {
  termios settings{};
  ::tcgetattr(child_side_, &settings);
  return (settings.c_lflag & ECHO) != 0;
}

std::optional<int> TerminalChild::wait(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // Once reaped, the pid may be reused by the system; forgetting it keeps the destructor from
      // signalling a stranger and makes later waits return nothing.
      pid_ = -1;
      // This is not the exit code itself: on Linux an exit with 1 arrives as 256, so callers need
      // WIFEXITED and WEXITSTATUS.
      return status;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    // Keep the terminal drained, so a child writing to it never blocks.
    shown_until("\x01never", std::chrono::milliseconds(20));
  }
}

}  // namespace ostrel::test
