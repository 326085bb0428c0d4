/*
 * Works out the address, token and starting agent from the arguments, the environment and one
 * settings file. The file is chosen first and read once, then each value is picked by priority.
 * The trace is filled in along the way, so a failure still shows what was found before it. An
 * unreadable or malformed file becomes a null JSON value, which simply supplies no settings.
 */
#include "agent/session/settings.hpp"

#include "agent/session/settings_file_problems.hpp"
#include "platform/process_text.hpp"
#include "platform/small_file.hpp"
#include "platform/user_places.hpp"
#include "sdk/text/json_members.hpp"
#include "sdk/text/server_url.hpp"
#include "sdk/text/utf8.hpp"

#include <filesystem>
#include <system_error>

namespace ostrel {
namespace {

std::optional<std::string> file_token(const Json& file) {
  return string_member(file, "person_token");
}

}  // namespace

std::optional<std::string> flag_value(const std::vector<std::string>& arguments,
                                      const std::string& flag) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == flag) {
      // A flag that is the last argument counts as not given, so `pick_setting` goes on to the
      // variable and the file.
      if (i + 1 < arguments.size()) return arguments[i + 1];
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<std::string> env_setting(const Environment& environment, const std::string& name) {
  auto value = environment(name);
  // An unusable variable is treated like an unset one, so an empty OSTREL_URL lets the file's
  // `url` through.
  if (!value || value->empty() || !is_valid_utf8(*value)) return std::nullopt;
  return value;
}

std::optional<PickedSetting> pick_setting(const std::vector<std::string>& arguments,
                                          const Json& file, const std::string& flag,
                                          const std::string& variable, const std::string& key,
                                          const Environment& environment) {
  if (auto value = flag_value(arguments, flag)) {
    return PickedSetting{std::move(*value), SettingSource::Flag};
  }
  if (auto value = env_setting(environment, variable)) {
    return PickedSetting{std::move(*value), SettingSource::Variable};
  }
  if (auto value = string_member(file, key.c_str())) {
    return PickedSetting{std::move(*value), SettingSource::File};
  }
  return std::nullopt;
}

// A path named by flag or variable is returned without checking that it exists. A wrong one is
// then reported by `file_problems` instead of being quietly replaced by another file.
SettingsFileChoice choose_settings_file(const std::vector<std::string>& arguments,
                                        const Environment& environment) {
  using enum SettingsFileOrigin;
  if (auto path = flag_value(arguments, "--config")) return {std::move(*path), Flag};
  if (auto path = env_setting(environment, "OSTREL_CONFIG")) return {std::move(*path), Variable};
  std::error_code error;
  // This overload reports errors through `error` instead of throwing; a folder that cannot be
  // examined counts as having no such file.
  if (std::filesystem::exists(default_settings_file, error)) {
    return {default_settings_file, WorkingFolder};
  }
  // Returned whether or not the file exists yet.
  if (auto path = platform::user_settings_path(environment)) return {std::move(*path), PersonFile};
  return {default_settings_file, NotFound};
}

namespace {

Json settings_json(const std::optional<std::string>& text) {
  if (!text || !is_valid_utf8(*text)) return nullptr;
  return parse_json_text(*text).value_or(nullptr);
}

// A file that was named must be there; the others are looked for and may well be missing.
std::vector<std::string> file_problems(const std::optional<std::string>& text,
                                       const SettingsTrace& trace) {
  if (text) return settings_text_problems(*text);
  const bool named = trace.file_origin == SettingsFileOrigin::Flag ||
                     trace.file_origin == SettingsFileOrigin::Variable;
  if (!named) return {};
  std::error_code error;
  if (!std::filesystem::exists(trace.file_path, error)) return {"it does not exist"};
  return {"it cannot be read as a file of at most 1 MiB"};
}

}  // namespace

Json read_settings_file(const std::string& path) {
  return settings_json(platform::read_small_file(path, settings_file_limit));
}

// Reads the file anew on each call, so a token saved while the program runs is picked up.
std::optional<std::string> settings_file_token(const std::string& path) {
  return file_token(read_settings_file(path));
}

SettingsResult resolve_settings(const std::vector<std::string>& arguments,
                                const Environment& environment) {
  return resolve_settings_traced(arguments, environment).settings;
}

TracedSettings resolve_settings_traced(const std::vector<std::string>& arguments,
                                       const Environment& environment) {
  TracedSettings traced;
  SettingsTrace& trace = traced.trace;
  auto choice = choose_settings_file(arguments, environment);
  // Path and origin must be set before `file_problems` runs, since it reads both from the trace.
  trace.file_path = std::move(choice.path);
  trace.file_origin = choice.origin;
  // The same text feeds both the values and the list of problems, so the two cannot disagree if
  // the file changes meanwhile.
  const auto text = platform::read_small_file(trace.file_path, settings_file_limit);
  const Json file = settings_json(text);
  trace.file_problems = file_problems(text, trace);
  trace.file_is_object = file.is_object();

  auto url = pick_setting(arguments, file, "--url", "OSTREL_URL", "url", environment);
  if (!url) {
    traced.settings = std::unexpected(
        Failure::missing_setting("no switchboard address: set OSTREL_URL or pass --url"));
    // Returns before the token and agent are looked for, so their sources stay absent in the
    // trace.
    return traced;
  }
  trace.url_source = url->source;
  // Shortens the string in place to the length without its final slashes: "x//" goes from 3
  // characters to 1.
  url->value.resize(without_trailing_slashes(url->value).size());

  Settings settings;
  settings.url = std::move(url->value);
  // The token has no command-line flag, unlike the address and the agent: only the variable, then
  // the file.
  if (auto token = env_setting(environment, "OSTREL_TOKEN")) {
    settings.token = std::move(*token);
    trace.token_source = SettingSource::Variable;
  } else if (auto token = file_token(file)) {
    settings.token = std::move(*token);
    // Set only for a token from the file; `token_advice` relies on this to tell the two cases
    // apart.
    settings.token_file = trace.file_path;
    trace.token_source = SettingSource::File;
  } else {
    traced.settings =
        std::unexpected(Failure::missing_setting("no token: set OSTREL_TOKEN to a person's token"));
    return traced;
  }
  // The agent is optional: without one, resolving still succeeds and new chats start with no agent
  // chosen.
  if (auto agent = pick_setting(arguments, file, "--agent", "OSTREL_AGENT", "agent", environment)) {
    settings.agent = std::move(agent->value);
    trace.agent_source = agent->source;
  }
  traced.settings = std::move(settings);
  return traced;
}

std::string token_advice(const SettingsResult& settings) {
  // Also covers a token from the variable: a running process does not see later changes to the
  // environment it was started from, so a restart is needed.
  if (!settings || !settings->token_file) {
    return "Give ostrel-acp a new one and start it again.";
  }
  return "Save a new one as person_token in " + *settings->token_file +
         ", as `ostrel rotate` does while the old one still works, and send the prompt again.";
}

}  // namespace ostrel
