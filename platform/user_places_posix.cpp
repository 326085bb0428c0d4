/*
 * Works out the settings path from the environment reader passed in and the program's path from
 * Linux's /proc. XDG_CONFIG_HOME is tried before HOME, and either counts only when it starts with
 * a slash.
 */
#include "platform/user_places.hpp"

#include "platform/process_text.hpp"

#include <filesystem>
#include <system_error>

namespace ostrel::platform {
namespace {

std::optional<std::string> absolute_variable(const Environment& environment, const char* name) {
  auto value = environment(name);
  if (!value || value->empty() || value->front() != '/') return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> user_settings_path(const Environment& environment) {
  if (auto config = absolute_variable(environment, "XDG_CONFIG_HOME")) {
    return *config + "/ostrel/settings.json";
  }
  if (auto home = absolute_variable(environment, "HOME"))
    return *home + "/.config/ostrel/settings.json";
  return std::nullopt;
}

std::optional<std::string> own_program_path() {
  std::error_code error;
  // The link names the running executable; the error_code overload reports a failed read without
  // an exception.
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return path.string();
}

}  // namespace ostrel::platform
