// What is wrong with a settings file, in a person's words. The program passes over each of these
// silently when an editor starts it; the commands a person types (--check, --setup) name them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// The problems of a settings file's text: not UTF-8, not JSON (with its line and column), not an
// object, members the program does not know (with the one probably meant) and values that are
// not text. Empty for a good file.
std::vector<std::string> settings_text_problems(std::string_view text);

}  // namespace ostrel
