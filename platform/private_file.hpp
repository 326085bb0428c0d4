// A file that holds a secret (the settings file with its token): replaced whole, never left
// half written, and readable by its owner only.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace ostrel::platform {

// Writes `content` to a new file beside `path` (UTF-8) and renames it over `path`, so a crash
// leaves the old file or the new one, never part of either. Missing folders are made. On POSIX
// the file gets mode 0600 and the folders made 0700; on Windows both inherit the access rights
// of the folder they are made in (under the user's profile, the user's own). The failure names
// what could not be done, with the system's reason.
std::expected<void, std::string> replace_private_file(const std::string& path,
                                                      std::string_view content);

// Whether anyone but the owner may read the file at `path`: POSIX group or other read bits.
// Always false on Windows, where the folder's access rights decide.
bool readable_by_others(const std::string& path);

}  // namespace ostrel::platform
