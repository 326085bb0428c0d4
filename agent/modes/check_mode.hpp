// `ostrel-acp --check [--json] [--url URL] [--config PATH] [--agent NAME]`: the settings as the
// protocol mode resolves them, then the way to the switchboard step by step, as a report on
// standard output. Exit status 0 when nothing failed, 1 when a step failed, 2 for a usage error.
#pragma once

#include <string>
#include <vector>

namespace ostrel {

// `arguments`: those after --check.
int run_check(const std::vector<std::string>& arguments);

}  // namespace ostrel
