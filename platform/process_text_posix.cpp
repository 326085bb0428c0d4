/*
 * Copies arguments and environment values byte for byte into strings.
 */
#include "platform/process_text.hpp"

#include <cstdlib>

namespace ostrel::platform {

std::vector<std::string> program_arguments(int argc, char** argv) {
  // With argc 0 both ends equal argv, giving an empty list.
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::optional<std::string> environment_variable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace ostrel::platform
