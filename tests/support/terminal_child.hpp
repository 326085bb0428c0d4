// The program started on a terminal of its own (a pseudo-terminal), the way a person starts it
// by hand: standard input, output and error are the terminal.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::test {

class TerminalChild {
 public:
  // The child's whole environment is `environment`.
  TerminalChild(std::vector<std::string> arguments, std::map<std::string, std::string> environment);
  ~TerminalChild();
  TerminalChild(const TerminalChild&) = delete;
  TerminalChild& operator=(const TerminalChild&) = delete;

  // What the terminal showed so far, once it holds `text` or the time is up.
  const std::string& shown_until(std::string_view text,
                                 std::chrono::milliseconds limit = std::chrono::seconds(15));
  // Keys pressed: "\x03" is Ctrl-C, "\x04" Ctrl-D.
  void type(std::string_view keys);
  // Whether what is typed is shown, as the terminal is set now.
  bool echoes() const;
  // The raw wait status, or nothing when the child did not end in time (it is then killed).
  std::optional<int> wait(std::chrono::milliseconds limit = std::chrono::seconds(15));

 private:
  int terminal_ = -1;    // the side a person types into and reads from
  int child_side_ = -1;  // the child's standard streams, kept open to read its settings
  pid_t pid_ = -1;
  std::string shown_;
};

}  // namespace ostrel::test
