// What `ostrel-acp --help` prints.
#pragma once

#include <string>

namespace ostrel {

std::string help_text();

}  // namespace ostrel
