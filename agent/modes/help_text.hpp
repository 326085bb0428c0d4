// What `ostrel-acp --help` prints.
#pragma once

#include <string>

namespace ostrel {

std::string help_text();

// `ostrel-acp --check --help` and `ostrel-acp --setup --help`.
std::string check_help();
std::string setup_help();

}  // namespace ostrel
