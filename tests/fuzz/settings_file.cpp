// Settings-file bytes through the reader and the resolution of the settings at start-up.
#include "agent/settings.hpp"
#include "fuzz_check.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

using ostrel::fuzz::check;

std::string settings_path() {
  char folder[] = "/tmp/ostrel-fuzz-settings-XXXXXX";
  check(::mkdtemp(folder) != nullptr, "a temporary folder");
  return std::string(folder) + "/settings.json";
}

ostrel::Environment environment_of(std::map<std::string, std::string> variables) {
  return [variables = std::move(variables)](const std::string& name) -> std::optional<std::string> {
    const auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
}

void check_resolved(const ostrel::SettingsResult& settings, const std::string& path) {
  (void)ostrel::token_advice(settings);
  if (!settings) return;
  check(settings->url.empty() || settings->url.back() != '/', "no slash at the address's end");
  if (settings->token_file) {
    check(*settings->token_file == path, "the token's file is the settings file");
    check(ostrel::settings_file_token(path) == settings->token, "the reload finds the same token");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = settings_path();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  check(file != nullptr, "the settings file opens for writing");
  check(std::fwrite(data, 1, size, file) == size && std::fclose(file) == 0, "the file is written");

  // Its strings end up in requests and answers: the value must be writable as JSON text.
  (void)ostrel::compact_text(ostrel::read_settings_file(path));

  const std::vector<std::string> arguments{"--config", path};
  check_resolved(ostrel::resolve_settings(arguments, environment_of({})), path);
  check_resolved(ostrel::resolve_settings(arguments, environment_of({{"OSTREL_URL", "http://127.0.0.1:1"}})),
                 path);
  check_resolved(ostrel::resolve_settings({"--url", "http://127.0.0.1:1/"},
                                          environment_of({{"OSTREL_CONFIG", path}, {"OSTREL_TOKEN", "t"}})),
                 path);
  return 0;
}
