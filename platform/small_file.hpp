// Reading a small file that a person keeps (the settings file) without trusting what is at the
// path: it never blocks (a FIFO), reads only a regular file, and stops at a size limit.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace ostrel::platform {

// The whole file when `path` (UTF-8) names a regular file of at most `limit` bytes that can be
// opened and read; nothing for anything else (missing, a directory, a device, a FIFO, too big).
std::optional<std::string> read_small_file(const std::string& path, std::size_t limit);

}  // namespace ostrel::platform
