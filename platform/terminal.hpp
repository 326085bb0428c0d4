// The terminal a person runs the program from, for the modes they start by hand: whether the
// standard streams are one, and reading a line from standard input with or without echo.
#pragma once

#include "platform/input_line.hpp"

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::platform {

// The longest line read_input_line takes: far more than any address or token.
inline constexpr std::size_t input_line_limit = 64 * 1024;

bool standard_input_is_terminal();
bool standard_output_is_terminal();

// One line of standard input without its line end (a carriage return before the line feed is
// dropped too); nothing at the end of input before any byte; LineTooLong past input_line_limit,
// without reading the rest. Read in blocks: what is read past the line waits for the next call.
// `prompt` goes to standard error first. With `echo` false and a terminal on standard input,
// echo goes off before the prompt shows, so nothing typed after it is shown.
std::expected<std::optional<std::string>, LineTooLong> read_input_line(std::string_view prompt,
                                                                       bool echo);

// A question for the person: to standard error, which stays on the terminal when standard
// output is redirected.
void write_prompt(std::string_view text);

}  // namespace ostrel::platform
