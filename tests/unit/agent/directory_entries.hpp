// Directory entries for the tables of the directory and agent-option tests.
#pragma once

#include "agent/directory.hpp"

#include <optional>
#include <string>
#include <utility>

namespace ostrel::test {

inline DirectoryEntry agent(std::string id, std::string handle, std::string name = "N") {
  return {std::move(id), std::move(handle), std::move(name), std::nullopt, true};
}

}  // namespace ostrel::test
