// Where the switchboard is, whose token to use and which agent new chats start with, resolved
// once at start from the command line, the environment and the settings file.
#pragma once

#include "agent/failure.hpp"
#include "sdk/lib/json_text.hpp"

#include <cstddef>
#include <expected>
#include <functional>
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

// Reads one environment variable's raw value; the process environment in production.
using Environment = std::function<std::optional<std::string>(const std::string& name)>;
Environment process_environment();

inline constexpr const char* default_settings_file = ".ostrel.json";

// The argument after the first one equal to `flag`, if there is one.
std::optional<std::string> flag_value(const std::vector<std::string>& arguments,
                                      const std::string& flag);

// The variable's value when it is set, valid UTF-8 and not empty.
std::optional<std::string> env_setting(const Environment& environment, const std::string& name);

// Flag, then variable, then the file's member when it is a string.
std::optional<std::string> pick_setting(const std::vector<std::string>& arguments, const Json& file,
                                        const std::string& flag, const std::string& variable,
                                        const std::string& key, const Environment& environment);

// Settings files are a few hundred bytes; anything near this is not one.
inline constexpr std::size_t settings_file_limit = 1 << 20;

// The whole file as one JSON text; null when it is not a regular file of at most
// settings_file_limit bytes, cannot be read, or is not one JSON text in UTF-8.
Json read_settings_file(const std::string& path);

// The file's "person_token" when it is a string: at start-up and whenever the token is refused.
std::optional<std::string> settings_file_token(const std::string& path);

SettingsResult resolve_settings(const std::vector<std::string>& arguments,
                                const Environment& environment);

// What to tell the person when the switchboard refuses the token.
std::string token_advice(const SettingsResult& settings);

}  // namespace ostrel
