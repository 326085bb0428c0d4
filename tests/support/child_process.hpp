// The built program as a child process with pipes, the way an editor runs it.
#pragma once

#include "temp_dir.hpp"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::test {

// The program the tests drive: the build's own, or $OSTREL_TEST_PROGRAM when set (the Windows
// build, say). Children start through $OSTREL_TEST_LAUNCHER when that is set (Wine, say).
std::string program_under_test();

// Whether children start through $OSTREL_TEST_LAUNCHER: emulated, many times slower, and with
// the emulator's own memory in their figures.
bool program_is_launched();

// HOME and XDG_CONFIG_HOME naming `home`, and APPDATA a folder in it (as Windows writes it) for a
// launched Windows program: where a person's own settings file lives.
std::map<std::string, std::string> home_environment(const std::filesystem::path& home);

// The person's own settings file under `home`, as the program under test finds it.
std::filesystem::path own_settings_file(const std::filesystem::path& home);

// `texts` as the null-terminated list of C strings execve takes; they must outlive it.
std::vector<char*> exec_list(std::vector<std::string>& texts);

struct ChildOptions {
  std::vector<std::string> arguments;
  // The child's whole environment (only PATH and sanitizer options are inherited). Unless given
  // here, HOME and XDG_CONFIG_HOME (APPDATA for a launched Windows program) name a fresh folder
  // of the child's own, so no person's settings on this machine reach a test.
  std::map<std::string, std::string> environment;
  std::optional<std::filesystem::path> working_directory;
  std::string program = program_under_test();
};

class ChildProcess {
 public:
  explicit ChildProcess(ChildOptions options);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  void write(std::string_view bytes);
  void write_line(std::string_view line) { write(std::string(line) + "\n"); }
  void close_stdin();
  void close_stdout();

  // The next whole line (without its line feed), or nothing when the time is up or output ended.
  std::optional<std::string> read_line(std::chrono::milliseconds limit = std::chrono::seconds(15));
  // Everything until the child closes its output.
  std::string read_all(std::chrono::milliseconds limit = std::chrono::seconds(15));
  // Whether a line arrives within `limit` (it is kept for read_line).
  bool has_line_within(std::chrono::milliseconds limit);

  // Exit status, or nothing when it did not end in time (it is then killed).
  std::optional<int> wait(std::chrono::milliseconds limit = std::chrono::seconds(15));

  pid_t pid() const { return pid_; }
  // The folder the child was given as its home (unused when the test named one).
  const std::filesystem::path& home() const { return home_.path(); }
  // The most memory the child has had resident so far (VmHWM), in KiB.
  std::size_t peak_resident_kib() const;
  // Whether the output pipe is full, so that the child's next write blocks until it is read.
  bool output_is_full() const;

 private:
  bool fill(std::chrono::steady_clock::time_point deadline);

  TempDir home_;
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  std::string buffer_;
  bool output_ended_ = false;
};

}  // namespace ostrel::test
