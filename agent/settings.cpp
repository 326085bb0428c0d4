/*
 * Resolves the settings from arguments, environment and a JSON file, and rereads the file's token
 * later on request. A file that can't be used becomes a null Json, which the lookups treat as
 * holding nothing, so only a missing address or token makes resolve_settings fail. Whether the
 * token came from the file is kept in the result, because both rereading it and the advice to the
 * person depend on that.
 */
#include "agent/settings.hpp"

#include "agent/utf8.hpp"
#include "platform/process_text.hpp"
#include "platform/small_file.hpp"
#include "sdk/lib/json_members.hpp"

namespace ostrel {
namespace {

std::optional<std::string> file_token(const Json& file) {
  return string_member(file, "person_token");
}

}  // namespace

Environment process_environment() {
  return [](const std::string& name) { return platform::environment_variable(name); };
}

std::optional<std::string> flag_value(const std::vector<std::string>& arguments,
                                      const std::string& flag) {
  // The first match decides, and a flag that is the last argument counts as not given.
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == flag) {
      if (i + 1 < arguments.size()) return arguments[i + 1];
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<std::string> env_setting(const Environment& environment, const std::string& name) {
  auto value = environment(name);
  // An empty variable counts as unset, so OSTREL_URL set to "" lets the file's url through.
  if (!value || value->empty() || !is_valid_utf8(*value)) return std::nullopt;
  return value;
}

std::optional<std::string> pick_setting(const std::vector<std::string>& arguments, const Json& file,
                                        const std::string& flag, const std::string& variable,
                                        const std::string& key, const Environment& environment) {
  if (auto value = flag_value(arguments, flag)) return value;
  if (auto value = env_setting(environment, variable)) return value;
  if (file.is_object()) {
    auto member = file.find(key);
    if (member != file.end() && member->is_string()) return member->get<std::string>();
  }
  return std::nullopt;
}

Json read_settings_file(const std::string& path) {
  const auto text = platform::read_small_file(path, settings_file_limit);
  if (!text || !is_valid_utf8(*text)) return nullptr;
  return parse_json_text(*text).value_or(nullptr);
}

std::optional<std::string> settings_file_token(const std::string& path) {
  // Nothing is cached here: each call reads the file again and so sees a token saved since the
  // last one.
  return file_token(read_settings_file(path));
}

SettingsResult resolve_settings(const std::vector<std::string>& arguments,
                                const Environment& environment) {
  std::string path = flag_value(arguments, "--config")
                         .or_else([&] { return env_setting(environment, "OSTREL_CONFIG"); })
                         .value_or(default_settings_file);
  const Json file = read_settings_file(path);

  auto url = pick_setting(arguments, file, "--url", "OSTREL_URL", "url", environment);
  if (!url) {
    return std::unexpected(Failure("no switchboard address: set OSTREL_URL or pass --url"));
  }
  while (!url->empty() && url->back() == '/') url->pop_back();

  Settings settings;
  settings.url = std::move(*url);
  // The token has no flag, unlike url and agent, so pick_setting is not used.
  if (auto token = env_setting(environment, "OSTREL_TOKEN")) {
    settings.token = std::move(*token);
  } else if (auto token = file_token(file)) {
    settings.token = std::move(*token);
    // Set only here: with a token from OSTREL_TOKEN it stays empty, even if the file holds one
    // too, and settings_client then sets up no reload.
    settings.token_file = path;
  } else {
    return std::unexpected(Failure("no token: set OSTREL_TOKEN to a person's token"));
  }
  settings.agent = pick_setting(arguments, file, "--agent", "OSTREL_AGENT", "agent", environment);
  return settings;
}

std::string token_advice(const SettingsResult& settings) {
  // The first test also guards the second, as a failed result has no Settings to look into.
  if (!settings || !settings->token_file) {
    return "Give ostrel-acp a new one and start it again.";
  }
  return "Save a new one as person_token in " + *settings->token_file +
         ", as `ostrel rotate` does while the old one still works, and send the prompt again.";
}

}  // namespace ostrel
