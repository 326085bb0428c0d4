/*
 * Answers with GetCurrentProcessId, whose DWORD fits the return type without a cast.
 */
#include "platform/process_id.hpp"

#include <windows.h>

namespace ostrel::platform {

std::uint32_t process_id() { return GetCurrentProcessId(); }

}  // namespace ostrel::platform
