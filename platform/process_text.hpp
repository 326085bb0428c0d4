// The command line and the environment as UTF-8 text, whatever the platform's own encoding.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// Reads one environment variable's raw value: platform::environment_variable in production, a
// table in tests.
using Environment = std::function<std::optional<std::string>(const std::string& name)>;

}  // namespace ostrel

namespace ostrel::platform {

// The arguments after the program's name. `argv` is used where the platform hands bytes over
// as they are; elsewhere the arguments are read as the platform's own text and converted.
std::vector<std::string> program_arguments(int argc, char** argv);

// The variable's value; nothing when it is unset or cannot be converted to UTF-8. Where
// values are bytes (POSIX) they come as they are; checking them is the caller's work.
std::optional<std::string> environment_variable(const std::string& name);

}  // namespace ostrel::platform
