/*
 * Answers with getpid, cast from pid_t to the unsigned return type.
 */
#include "platform/process_id.hpp"

#include <unistd.h>

namespace ostrel::platform {

std::uint32_t process_id() { return static_cast<std::uint32_t>(::getpid()); }

}  // namespace ostrel::platform
