/*
 * Returns a fixed text: no variable or file is consulted here.
 */
#include "platform/trust_source.hpp"

namespace ostrel::platform {

std::string system_trust_source() { return "Windows' certificate store"; }

}  // namespace ostrel::platform
