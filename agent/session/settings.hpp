// Where the switchboard is, whose token to use and which agent new chats start with, resolved
// once the editor's first message is answered, from the command line, the environment and the
// settings file.
#pragma once

#include "agent/failure.hpp"
#include "platform/process_text.hpp"
#include "sdk/text/json_text.hpp"

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

struct Settings {
  std::string url;
  std::string token;
  std::optional<std::string> agent;
  // The settings file's path exactly as resolved, when the token came from it.
  std::optional<std::string> token_file;
};

using SettingsResult = std::expected<Settings, Failure>;

inline constexpr const char* default_settings_file = ".ostrel.json";

// The argument after the first one equal to `flag`, if there is one.
std::optional<std::string> flag_value(const std::vector<std::string>& arguments,
                                      const std::string& flag);

// The variable's value when it is set, valid UTF-8 and not empty.
std::optional<std::string> env_setting(const Environment& environment, const std::string& name);

// Where a setting was found. Input: typed in by a person setting the program up.
enum class SettingSource { Flag, Variable, File, Input };

struct PickedSetting {
  std::string value;
  SettingSource source;
};

// Flag, then variable, then the file's member when it is a string.
std::optional<PickedSetting> pick_setting(const std::vector<std::string>& arguments,
                                          const Json& file, const std::string& flag,
                                          const std::string& variable, const std::string& key,
                                          const Environment& environment);

// Settings files are a few hundred bytes; anything near this is not one.
inline constexpr std::size_t settings_file_limit = 1 << 20;

// How the settings file was chosen: named (--config, then OSTREL_CONFIG), else the working
// folder's .ostrel.json when there is one, else the person's own file (the one --setup writes).
// NotFound: none of them, and the environment names no folder for the person's own file.
enum class SettingsFileOrigin { Flag, Variable, WorkingFolder, PersonFile, NotFound, ToBeWritten };

struct SettingsFileChoice {
  std::string path;
  SettingsFileOrigin origin;
};

SettingsFileChoice choose_settings_file(const std::vector<std::string>& arguments,
                                        const Environment& environment);

// The whole file as one JSON text; null when it is not a regular file of at most
// settings_file_limit bytes, cannot be read, or is not one JSON text in UTF-8.
Json read_settings_file(const std::string& path);

// The file's "person_token" when it is a string: when the settings are read and whenever the
// token is refused.
std::optional<std::string> settings_file_token(const std::string& path);

SettingsResult resolve_settings(const std::vector<std::string>& arguments,
                                const Environment& environment);

// Where each resolved value came from, for a person checking their set-up. A source is absent
// when the setting was not found (or not looked for, after a missing address).
struct SettingsTrace {
  std::string file_path;
  SettingsFileOrigin file_origin = SettingsFileOrigin::NotFound;
  bool file_is_object = false;  // the file was read and holds an object
  std::optional<SettingSource> url_source;
  std::optional<SettingSource> token_source;
  std::optional<SettingSource> agent_source;
  // What is wrong with the file, for a person: see settings_text_problems.
  std::vector<std::string> file_problems;
};

struct TracedSettings {
  SettingsResult settings;
  SettingsTrace trace;
};

// resolve_settings, with the trace of where each value came from.
TracedSettings resolve_settings_traced(const std::vector<std::string>& arguments,
                                       const Environment& environment);

// What to tell the person when the switchboard refuses the token.
std::string token_advice(const SettingsResult& settings);

}  // namespace ostrel
