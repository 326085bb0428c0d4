/*
 * Takes the settings path from APPDATA and the program's path from the system, which is asked
 * again with a doubled buffer until the answer fits.
 */
#include "platform/user_places.hpp"

#include "platform/process_text.hpp"
#include "platform/wide_text_windows.hpp"

#include <windows.h>

namespace ostrel::platform {

std::optional<std::string> user_settings_path(const Environment& environment) {
  auto app_data = environment("APPDATA");
  if (!app_data || app_data->empty()) return std::nullopt;
  return *app_data + "\\ostrel\\settings.json";
}

std::optional<std::string> own_program_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return std::nullopt;
    // A cut-off path returns the full buffer size: 260 of 260 means another try with 520.
    if (n < path.size()) {
      path.resize(n);
      return wide_to_utf8(path);
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace ostrel::platform
