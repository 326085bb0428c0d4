/*
 * Replaces a file by making its folders, writing and syncing a temporary file, then renaming that
 * over the target. The temporary sits in the same folder because a rename cannot cross file
 * systems. Failures after it is made also remove it.
 */
#include "platform/private_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace ostrel::platform {
namespace {

std::string failed(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

std::expected<void, std::string> make_folders(const std::filesystem::path& folder) {
  if (folder.empty()) return {};
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0) return {};
  // Parents come first: with only /a present, /a/b/c makes /a/b, then /a/b/c.
  if (auto parent = make_folders(folder.parent_path()); !parent) return parent;
  // Another process may make the folder after the stat above, so EEXIST counts as success.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(failed("could not make the folder " + folder.string(), errno));
  }
  return {};
}

bool write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::expected<void, std::string> replace_private_file(const std::string& path,
                                                      std::string_view content) {
  const std::filesystem::path target(path);
  if (auto folders = make_folders(target.parent_path()); !folders) return folders;
  std::string temporary = path + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());  // made with mode 0600
  if (fd < 0) return std::unexpected(failed("could not write beside " + path, errno));
  // Synced before the rename, or a crash could leave the new name on incomplete content.
  const bool written = write_all(fd, content) && ::fsync(fd) == 0;
  const int write_error = errno;
  // close stands first so that the descriptor is released even when writing failed.
  if (::close(fd) != 0 || !written) {
    ::unlink(temporary.c_str());
    return std::unexpected(failed("could not write " + temporary, written ? errno : write_error));
  }
  // A symbolic link at `path` would itself be replaced, not its target.
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int rename_error = errno;
    ::unlink(temporary.c_str());
    return std::unexpected(failed("could not replace " + path, rename_error));
  }
  return {};
}

bool readable_by_others(const std::string& path) {
  struct stat info {};
  // stat follows links, so the target's mode counts; a missing file gives false.
  return ::stat(path.c_str(), &info) == 0 && (info.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

}  // namespace ostrel::platform
