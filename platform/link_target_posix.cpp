/*
 * Follows a chain of symbolic links one step at a time, looking at each path without opening or
 * changing it, until it meets something that is no link.
 */
#include "platform/link_target.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace ostrel::platform {
namespace {

constexpr int most_links = 40;  // as the system's own path resolution allows

std::string dangling(const std::string& path, const std::string& target) {
  return path + " is a link to " + target +
         ", which does not exist: make that file (or point the link elsewhere, or remove it), "
         "then run --setup again";
}

}  // namespace

std::expected<LinkTarget, std::string> write_target(const std::string& path) {
  std::string current = path;
  // Looks at up to 41 paths: 40 links can be followed, and the last look must find no link, so a
  // circle ends here too.
  for (int links = 0; links <= most_links; ++links) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0) {
      const int error = errno;
      if (links == 0) return LinkTarget{path, false};  // nothing there yet: made as a new file
      if (error == ENOENT || error == ENOTDIR) return std::unexpected(dangling(path, current));
      return std::unexpected("could not follow the link " + path + " to " + current + ": " +
                             std::strerror(error));
    }
    if (!S_ISLNK(info.st_mode)) return LinkTarget{current, links > 0};
    // Some file systems, /proc among them, report size 0 for a link, hence 255. readlink adds no
    // terminator, so its count sets the length.
    std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
    if (n < 0) {
      return std::unexpected("could not read the link " + current + ": " + std::strerror(errno));
    }
    target.resize(static_cast<std::size_t>(n));
    const std::filesystem::path next(target);
    // From /home/a/.conf, a link to dots/conf gives /home/a/dots/conf; any `..` stays in for the
    // system to resolve.
    current = next.is_absolute() ? target
                                 : (std::filesystem::path(current).parent_path() / next).string();
  }
  return std::unexpected(path + " is a link that leads through more than " +
                         std::to_string(most_links) +
                         " links, or in a circle: point it at the settings file itself, then run "
                         "--setup again");
}

}  // namespace ostrel::platform
