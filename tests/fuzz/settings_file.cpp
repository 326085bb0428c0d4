// Settings-file bytes through the reader and the resolution of the settings at start-up.
#include "agent/session/settings.hpp"
#include "fuzz_check.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using ostrel::fuzz::check;

// A settings file in a folder of its own, removed when the run ends. In memory where possible:
// rewriting a file on disk for every input waits for the disk.
class SettingsFile {
 public:
  SettingsFile() {
    std::string folder = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    folder += "/ostrel-fuzz-settings-XXXXXX";
    check(::mkdtemp(folder.data()) != nullptr, "a temporary folder");
    folder_ = folder;
    path_ = folder + "/settings.json";
  }
  ~SettingsFile() {
    ::unlink(path_.c_str());
    ::rmdir(folder_.c_str());
  }
  SettingsFile(const SettingsFile&) = delete;
  SettingsFile& operator=(const SettingsFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string folder_;
  std::string path_;
};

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
  static const SettingsFile settings_file;
  const std::string& path = settings_file.path();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  check(file != nullptr, "the settings file opens for writing");
  check(std::fwrite(data, 1, size, file) == size && std::fclose(file) == 0, "the file is written");

  // Its strings end up in requests and answers: the value must be writable as JSON text.
  (void)ostrel::compact_text(ostrel::read_settings_file(path));

  const std::vector<std::string> arguments{"--config", path};
  const auto address = "http://127.0.0.1:1/";
  check_resolved(ostrel::resolve_settings(arguments, environment_of({})), path);
  check_resolved(ostrel::resolve_settings(arguments, environment_of({{"OSTREL_URL", address}})),
                 path);
  check_resolved(
      ostrel::resolve_settings({"--url", address},
                               environment_of({{"OSTREL_CONFIG", path}, {"OSTREL_TOKEN", "t"}})),
      path);
  return 0;
}
