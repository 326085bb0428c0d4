/*
 * Replaces a file by writing the new content to a temporary sibling, flushing it and renaming it
 * over the target. Until the rename the old file is untouched, so a failed write loses nothing,
 * and failures after the temporary is created try to delete it. Missing parent folders are created
 * first, and errors come back as text.
 */
#include "platform/private_file.hpp"

#include "platform/wide_text_windows.hpp"

#include <windows.h>

#include <filesystem>
#include <system_error>

namespace ostrel::platform {
namespace {

std::string reason(DWORD error) { return std::system_category().message(static_cast<int>(error)); }

}  // namespace

std::expected<void, std::string> replace_private_file(const std::string& path,
                                                      std::string_view content) {
  const auto wide = utf8_to_wide(path);
  if (!wide || wide->empty()) return std::unexpected("not a usable file name: " + path);
  const std::filesystem::path target(*wide);
  std::error_code made;
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), made);
  if (made) {
    return std::unexpected("could not make the folder " +
                           wide_to_utf8(target.parent_path().wstring()) + ": " + made.message());
  }
  // It sits in the target's folder because MoveFileExW, without MOVEFILE_COPY_ALLOWED, cannot move
  // a file across volumes; the process id keeps two processes from writing the same temporary.
  const std::wstring temporary = *wide + L".new-" + std::to_wstring(GetCurrentProcessId());
  const HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return std::unexpected("could not write beside " + path + ": " + reason(GetLastError()));
  }
  bool written = true;
  // Empty content skips the loop and leaves an empty file.
  while (written && !content.empty()) {
    DWORD n = 0;
    written =
        WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &n, nullptr) && n > 0;
    content.remove_prefix(written ? n : 0);
  }
  written = written && FlushFileBuffers(file);
  // Read before CloseHandle and DeleteFileW, which may overwrite the last error.
  const DWORD write_error = GetLastError();
  CloseHandle(file);
  if (!written) {
    DeleteFileW(temporary.c_str());
    return std::unexpected("could not write beside " + path + ": " + reason(write_error));
  }
  if (!MoveFileExW(temporary.c_str(), wide->c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD move_error = GetLastError();
    DeleteFileW(temporary.c_str());
    return std::unexpected("could not replace " + path + ": " + reason(move_error));
  }
  return {};
}

bool readable_by_others(const std::string&) { return false; }

}  // namespace ostrel::platform
