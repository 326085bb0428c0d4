// The terminal a person runs the program from, for the modes they start by hand: whether the
// standard streams are one, and reading a line from standard input with or without echo.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ostrel::platform {

bool standard_input_is_terminal();
bool standard_output_is_terminal();

// One line of standard input without its line end (a carriage return before the line feed is
// dropped too); nothing at the end of input before any byte. With `echo` false and a terminal
// on standard input, what is typed is not shown.
std::optional<std::string> read_input_line(bool echo);

// A question for the person: to standard error, which stays on the terminal when standard
// output is redirected.
void write_prompt(std::string_view text);

}  // namespace ostrel::platform
