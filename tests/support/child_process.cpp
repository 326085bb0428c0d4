/*
 * Runs the program under test as a child with pipes on its stdin and stdout and a small
 * environment built here, and reads its output against deadlines. All output passes through one
 * buffer: fill appends what a single read brings, has_line_within looks for a newline without
 * taking anything, and read_line and read_all take text out. Once the child is reaped pid_ becomes
 * -1, so its number is not waited for or signalled again.
 */
#include "child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <utility>

namespace ostrel::test {
namespace {

// Resetting to -1 makes a second close harmless; the old number may by then belong to another
// file.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

std::string program_under_test() {
  const char* chosen = std::getenv("OSTREL_TEST_PROGRAM");
  return chosen != nullptr && *chosen != '\0' ? chosen : OSTREL_BINARY;
}

bool program_is_launched() {
  const char* launcher = std::getenv("OSTREL_TEST_LAUNCHER");
  return launcher != nullptr && *launcher != '\0';
}

std::map<std::string, std::string> home_environment(const std::filesystem::path& home) {
  std::map<std::string, std::string> environment{{"HOME", home.string()},
                                                 {"XDG_CONFIG_HOME", (home / ".config").string()}};
  if (program_is_launched()) {
    // Wine shows the Unix root as drive Z:, so a home of /tmp/x gives Z:\tmp\x\AppData\Roaming.
    std::string app_data = "Z:" + (home / "AppData" / "Roaming").string();
    std::replace(app_data.begin(), app_data.end(), '/', '\\');
    environment.emplace("APPDATA", std::move(app_data));
  }
  return environment;
}

// These folders match the ones home_environment passes in APPDATA and XDG_CONFIG_HOME; change them
// together.
std::filesystem::path own_settings_file(const std::filesystem::path& home) {
  if (program_under_test().ends_with(".exe")) {
    return home / "AppData" / "Roaming" / "ostrel" / "settings.json";
  }
  return home / ".config" / "ostrel" / "settings.json";
}

// The pointers lead into `texts`, which must outlive the list and stay unchanged. execve finds the
// end by the null.
std::vector<char*> exec_list(std::vector<std::string>& texts) {
  std::vector<char*> list;
  for (auto& text : texts) list.push_back(text.data());
  list.push_back(nullptr);
  return list;
}

ChildProcess::ChildProcess(ChildOptions options) {
  ::signal(SIGPIPE, SIG_IGN);
  int in[2];
  int out[2];
  // O_CLOEXEC keeps these ends out of children started later; one holding a copy of this stdin's
  // write end would keep this child from seeing end of input. The dup2 copies below do not carry
  // the flag.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  // The order is launcher, if any, then program, then arguments. The first is also the path given
  // to execve, which does not search PATH.
  std::vector<std::string> argv_text{options.program};
  if (program_is_launched())
    argv_text.insert(argv_text.begin(), std::getenv("OSTREL_TEST_LAUNCHER"));
  argv_text.insert(argv_text.end(), options.arguments.begin(), options.arguments.end());
  for (auto& [name, value] : home_environment(home_.path())) {
    // try_emplace lets a test's own HOME or other entry win over the temporary home.
    options.environment.try_emplace(name, std::move(value));
  }
  // The child gets only these variables and the options' own, so the developer's other settings
  // cannot change a result.
  std::vector<std::string> env_text;
  for (const char* inherited :
       {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
    if (const char* value = std::getenv(inherited))
      env_text.push_back(std::string(inherited) + "=" + value);
  }
  for (const auto& [name, value] : options.environment) env_text.push_back(name + "=" + value);
  // Both lists are built before the fork: another thread may hold the allocator's lock at that
  // moment, and the child must not need it before execve.
  std::vector<char*> argv = exec_list(argv_text);
  std::vector<char*> envp = exec_list(env_text);

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    // wait reports 126 for a failed chdir and 127 for a failed execve. _exit skips the exit
    // handlers and stdio buffers copied from the test process. A relative program path is resolved
    // from the new directory.
    if (options.working_directory && ::chdir(options.working_directory->c_str()) != 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  stdin_fd_ = in[1];
  stdout_fd_ = out[0];
}

ChildProcess::~ChildProcess() {
  // Closing stdin first lets a program that reads to end of input finish by itself within the
  // wait.
  close_fd(stdin_fd_);
  close_fd(stdout_fd_);
  // wait() kills a child that does not end in time itself, and forgets its id either way. (A
  // kill here after a failed wait was kill(-1): every process the tests may signal.)
  if (pid_ > 0) wait(std::chrono::seconds(5));
}

// Repeats after partial writes. The constructor ignores SIGPIPE, so writing to a child that has
// gone fails here and drops the remaining bytes without a signal.
void ChildProcess::write(std::string_view bytes) {
  while (!bytes.empty() && stdin_fd_ >= 0) {
    const ssize_t n = ::write(stdin_fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void ChildProcess::close_stdin() { close_fd(stdin_fd_); }
void ChildProcess::close_stdout() { close_fd(stdout_fd_); }

// Does one poll and at most one read. True means it is worth calling again: bytes came, or a
// signal interrupted the poll.
bool ChildProcess::fill(std::chrono::steady_clock::time_point deadline) {
  if (output_ended_ || stdout_fd_ < 0) return false;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return false;
  pollfd p{stdout_fd_, POLLIN, 0};
  const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
  if (ready <= 0) return ready < 0 && errno == EINTR;
  char chunk[65536];
  const ssize_t n = ::read(stdout_fd_, chunk, sizeof chunk);
  if (n <= 0) {
    output_ended_ = true;
    return false;
  }
  buffer_.append(chunk, static_cast<std::size_t>(n));
  return true;
}

bool ChildProcess::has_line_within(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (buffer_.find('\n') == std::string::npos) {
    // fill also returns false in the last fraction of a millisecond, when the time left rounds
    // down to 0; the clock decides whether to go on.
    if (!fill(deadline) && (output_ended_ || std::chrono::steady_clock::now() >= deadline)) {
      return false;
    }
  }
  return true;
}

std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds limit) {
  if (!has_line_within(limit)) return std::nullopt;
  // With "a\nb" in the buffer this returns "a" and leaves "b", which waits for its newline or for
  // read_all.
  const auto newline = buffer_.find('\n');
  std::string line = buffer_.substr(0, newline);
  buffer_.erase(0, newline + 1);
  return line;
}

std::string ChildProcess::read_all(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!output_ended_ && std::chrono::steady_clock::now() < deadline) fill(deadline);
  return std::exchange(buffer_, std::string());
}

// Gives the exit code, or 128 plus the signal's number (139 for signal 11). Nothing comes back if
// the child was reaped before or had to be killed at the limit. No output is read meanwhile, so a
// child blocked on a full pipe cannot end: read it first.
std::optional<int> ChildProcess::wait(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
      return std::nullopt;
    }
    ::usleep(5000);
  }
}

bool ChildProcess::output_is_full() const {
  // Asked of a write end of the same pipe, opened for the question alone: it is writable while
  // the pipe has room.
  const int writer = open(("/proc/self/fd/" + std::to_string(stdout_fd_)).c_str(),
                          O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (writer < 0) return false;
  pollfd room{.fd = writer, .events = POLLOUT, .revents = 0};
  // With a timeout of 0 poll answers at once, and 0 means there was no room.
  const bool full = poll(&room, 1, 0) == 0;
  close(writer);
  return full;
}

// Ask before wait has reaped the child; afterwards its status file is gone and the result is 0.
// stoul skips the blanks before the number and stops at the unit.
std::size_t ChildProcess::peak_resident_kib() const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stoul(line.substr(6));
  }
  return 0;
}

}  // namespace ostrel::test
