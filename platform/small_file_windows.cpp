#include "platform/small_file.hpp"

#include "platform/bounded_read.hpp"
#include "platform/wide_text_windows.hpp"

#include <windows.h>

#include <algorithm>

namespace ostrel::platform {
namespace {

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

}  // namespace

std::optional<std::string> read_small_file(const std::string& path, std::size_t limit) {
  const auto wide_path = utf8_to_wide(path);
  if (!wide_path || wide_path->empty()) return std::nullopt;
  // Others may keep writing, renaming or deleting the file; we only read it. A folder does not
  // open without FILE_FLAG_BACKUP_SEMANTICS.
  const Handle file(CreateFileW(wide_path->c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return std::nullopt;
  // A pipe or a device (CON, a serial port) could block a read for ever: disk files only.
  if (GetFileType(file.get()) != FILE_TYPE_DISK) return std::nullopt;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart < 0) return std::nullopt;
  return read_at_most(static_cast<std::size_t>(size.QuadPart), limit,
                      [&file](char* data, std::size_t room) -> std::ptrdiff_t {
                        DWORD n = 0;
                        const DWORD want =
                            static_cast<DWORD>(std::min<std::size_t>(room, 1u << 30));
                        return ReadFile(file.get(), data, want, &n, nullptr) ? n : -1;
                      });
}

}  // namespace ostrel::platform
