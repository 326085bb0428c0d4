// Where a file is written when its path may be a symbolic link: people keep their dotfiles in a
// repository and link them into place, and replacing such a file must replace what the link
// points at, not the link.
#pragma once

#include <expected>
#include <string>

namespace ostrel::platform {

struct LinkTarget {
  std::string path;           // the file to replace: `path` itself, or where its links end
  bool through_link = false;  // `path` is a link (or a chain of them)
};

// The file that writing to `path` (UTF-8) must replace: `path` itself when it is no symbolic
// link (a missing file included), else the file its chain of links ends at (a relative link is
// read from the folder of the link that holds it). A link that leads nowhere (to a missing file,
// in a circle, or through more than 40 links) is a failure whose text says so and what to do.
// On Windows the path itself, always.
std::expected<LinkTarget, std::string> write_target(const std::string& path);

}  // namespace ostrel::platform
