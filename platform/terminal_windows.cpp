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
std::expected<std::optional<std::string>, LineTooLong> console_line(HANDLE input) {
  std::wstring line;
  for (;;) {
    wchar_t unit = 0;
    DWORD n = 0;
    if (!ReadConsoleW(input, &unit, 1, &n, nullptr) || n == 0) {
      if (line.empty()) return std::nullopt;
      break;
    }
    if (unit == L'\n') break;
    // Up to three bytes of UTF-8 a unit: the limit is counted in what the line becomes.
    if (line.size() >= input_line_limit / 3) return std::unexpected(LineTooLong{input_line_limit});
    line.push_back(unit);
  }
  return wide_to_utf8(line);
}

std::expected<std::optional<std::string>, LineTooLong> pipe_line(HANDLE input) {
  static std::string carry;  // read past the last line; only the main thread reads lines
  return read_line_at_most(carry, input_line_limit, [input](char* data, std::size_t size) {
    DWORD n = 0;
    if (!ReadFile(input, data, static_cast<DWORD>(size), &n, nullptr)) return std::ptrdiff_t(-1);
    return static_cast<std::ptrdiff_t>(n);
  });
}

}  // namespace

bool standard_input_is_terminal() { return is_console(STD_INPUT_HANDLE); }
bool standard_output_is_terminal() { return is_console(STD_OUTPUT_HANDLE); }

std::expected<std::optional<std::string>, LineTooLong> read_input_line(std::string_view prompt,
                                                                       bool echo) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  const bool readable = input != nullptr && input != INVALID_HANDLE_VALUE;
  const bool console = readable && standard_input_is_terminal();
  std::optional<EchoOff> quiet;
  if (console && !echo) quiet.emplace(input);
  write_prompt(prompt);
  if (!readable) return std::nullopt;
  auto line = console ? console_line(input) : pipe_line(input);
  if (quiet) {
    quiet.reset();
    write_prompt("\r\n");  // the person's Enter was not echoed
  }
  if (line && *line && !(*line)->empty() && (*line)->back() == '\r') (*line)->pop_back();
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
