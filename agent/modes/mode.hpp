// Which mode a run is in, by its first argument: the protocol an editor speaks, or one of the
// commands a person types in a terminal. Only the first argument decides, as for --version.
#pragma once

#include <expected>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

enum class Mode { Protocol, Version, Help, Check, Setup };

Mode mode_of(const std::vector<std::string>& arguments);

// Exit status of a command typed wrongly.
inline constexpr int usage_error_status = 2;

// A command's own arguments with each `--flag=value` of `flags` split into `--flag` and `value`,
// as people type either form.
std::vector<std::string> split_flag_values(std::vector<std::string> arguments,
                                           std::initializer_list<std::string_view> flags);

// Whether `name` is given as a switch, not as the value of one of `flags`.
bool has_switch(const std::vector<std::string>& arguments,
                std::initializer_list<std::string_view> flags, std::string_view name);

// Runs a command (`name`: "--check", "--setup"): an exception that escapes it, which is a bug,
// ends it with status 1 and one line on standard error that says so, never with an abort.
int run_guarded(std::string_view name, const std::function<int()>& command);

// Checks a command's own arguments (those after the mode's name): each is one of `switches`,
// or one of `flags` followed by its value. The failure names the first argument that is not.
std::expected<void, std::string> check_usage(const std::vector<std::string>& arguments,
                                             std::initializer_list<std::string_view> flags,
                                             std::initializer_list<std::string_view> switches);

}  // namespace ostrel
