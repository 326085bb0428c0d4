/*
 * Steps through argv two at a time from index 1, stopping at the first name left without a value.
 */
#include "tools/common/server_arguments.hpp"

namespace ostrel::tools {

bool for_each_pair(
    int argc, char** argv,
    const std::function<bool(std::string_view name, const std::string& value)>& take) {
  for (int i = 1; i < argc; i += 2) {
    if (i + 1 >= argc || !take(argv[i], argv[i + 1])) return false;
  }
  return true;
}

}  // namespace ostrel::tools
