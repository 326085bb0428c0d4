// `ostrel-acp --setup [--url URL] [--config PATH]`: asks for the address and the token (or
// reads the token from standard input's first line when that is no terminal), signs in with
// them, and only then writes the settings file and prints the editor entry. Exit status 0 when
// saved, 1 when signing in or saving failed (the file untouched), 2 for a usage error.
#pragma once

#include <string>
#include <vector>

namespace ostrel {

// `arguments`: those after --setup.
int run_setup(const std::vector<std::string>& arguments);

}  // namespace ostrel
