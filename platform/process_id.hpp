// This process's id, as the operating system numbers processes.
#pragma once

#include <cstdint>

namespace ostrel::platform {

std::uint32_t process_id();

}  // namespace ostrel::platform
