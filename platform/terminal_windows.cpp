#include "platform/terminal.hpp"

#include "platform/wide_text_windows.hpp"

#include <windows.h>

namespace ostrel::platform {
namespace {

bool is_console(DWORD which) {
  DWORD mode = 0;
  const HANDLE handle = GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// Echo is off while this lives; restored even when reading fails.
class EchoOff {
 public:
  explicit EchoOff(HANDLE input) : input_(input) {
    if (!GetConsoleMode(input_, &saved_)) return;
    active_ = SetConsoleMode(input_, saved_ & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  }
  ~EchoOff() {
    if (active_) SetConsoleMode(input_, saved_);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  HANDLE input_;
  DWORD saved_ = 0;
  bool active_ = false;
};

// The console hands over text as UTF-16, whatever its code page.
std::optional<std::string> console_line(HANDLE input) {
  std::wstring line;
  for (;;) {
    wchar_t unit = 0;
    DWORD n = 0;
    if (!ReadConsoleW(input, &unit, 1, &n, nullptr) || n == 0) {
      if (line.empty()) return std::nullopt;
      break;
    }
    if (unit == L'\n') break;
    line.push_back(unit);
  }
  return wide_to_utf8(line);
}

std::optional<std::string> pipe_line(HANDLE input) {
  std::string line;
  // A byte at a time: nothing after the line is taken from the stream.
  for (;;) {
    char byte = 0;
    DWORD n = 0;
    if (!ReadFile(input, &byte, 1, &n, nullptr) || n == 0) {
      if (line.empty()) return std::nullopt;
      break;
    }
    if (byte == '\n') break;
    line.push_back(byte);
  }
  return line;
}

}  // namespace

bool standard_input_is_terminal() { return is_console(STD_INPUT_HANDLE); }
bool standard_output_is_terminal() { return is_console(STD_OUTPUT_HANDLE); }

std::optional<std::string> read_input_line(bool echo) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<std::string> line;
  if (standard_input_is_terminal()) {
    {
      std::optional<EchoOff> quiet;
      if (!echo) quiet.emplace(input);
      line = console_line(input);
    }
    if (!echo) write_prompt("\r\n");  // the person's Enter was not echoed
  } else {
    line = pipe_line(input);
  }
  if (line && !line->empty() && line->back() == '\r') line->pop_back();
  return line;
}

void write_prompt(std::string_view text) {
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
  while (!text.empty()) {
    DWORD n = 0;
    if (!WriteFile(error, text.data(), static_cast<DWORD>(text.size()), &n, nullptr) || n == 0) {
      return;
    }
    text.remove_prefix(n);
  }
}

}  // namespace ostrel::platform
