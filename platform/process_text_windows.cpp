#include "platform/process_text.hpp"

#include "platform/wide_text_windows.hpp"

// windows.h first: shellapi.h builds on it.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <memory>

namespace ostrel::platform {
namespace {

struct LocalMemory {
  void operator()(LPWSTR* block) const { LocalFree(block); }
};

}  // namespace

std::vector<std::string> program_arguments(int, char**) {
  // argv holds the arguments in the ANSI code page, which cannot carry every character.
  int count = 0;
  const std::unique_ptr<LPWSTR, LocalMemory> wide(CommandLineToArgvW(GetCommandLineW(), &count));
  std::vector<std::string> arguments;
  for (int i = 1; wide && i < count; ++i) arguments.push_back(wide_to_utf8(wide.get()[i]));
  return arguments;
}

std::optional<std::string> environment_variable(const std::string& name) {
  const auto wide_name = utf8_to_wide(name);
  if (!wide_name) return std::nullopt;
  std::wstring value(64, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD n =
        GetEnvironmentVariableW(wide_name->c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (n < value.size()) {
      value.resize(n);
      break;
    }
    value.resize(n);  // n counts the terminating null when the buffer was too small
  }
  if (!is_valid_utf16(value)) return std::nullopt;
  return wide_to_utf8(value);
}

}  // namespace ostrel::platform
