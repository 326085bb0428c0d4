#include "platform/link_target.hpp"

namespace ostrel::platform {

// Links are rare on Windows (making one takes a privilege) and are replaced as they stand.
std::expected<LinkTarget, std::string> write_target(const std::string& path) {
  return LinkTarget{path, false};
}

}  // namespace ostrel::platform
