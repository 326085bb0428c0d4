// Where things are for the person running the program: their settings file's usual place and
// the program's own file, for the editor entry the set-up hands out.
#pragma once

#include "platform/process_text.hpp"

#include <optional>
#include <string>

namespace ostrel::platform {

// The settings file in the user's configuration folder: $XDG_CONFIG_HOME/ostrel/settings.json,
// else ~/.config/ostrel/settings.json; %APPDATA%\ostrel\settings.json on Windows. Nothing when
// the environment names no such folder (a relative XDG_CONFIG_HOME or HOME names none).
std::optional<std::string> user_settings_path(const Environment& environment);

// This program's own absolute path (UTF-8), as an editor would start it.
std::optional<std::string> own_program_path();

}  // namespace ostrel::platform
