#include "platform/console.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>

namespace ostrel::platform {
namespace {

DWORD chunk(std::size_t size) { return static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30)); }

}  // namespace

void prepare_standard_streams() {
  // The handles are read and written directly; the C runtime's descriptors are set to binary
  // too, so nothing in the process ever adds or strips a carriage return.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
}

std::ptrdiff_t read_standard_input(std::span<char> buffer) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return -1;
  DWORD n = 0;
  if (!ReadFile(input, buffer.data(), chunk(buffer.size()), &n, nullptr)) {
    // The writing end of a pipe closed: that is the end of input, as on POSIX.
    return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
  }
  return static_cast<std::ptrdiff_t>(n);
}

bool standard_input_waiting() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return false;
  const DWORD kind = GetFileType(input);
  if (kind == FILE_TYPE_DISK) return true;
  if (kind != FILE_TYPE_PIPE) return false;  // a console: not known
  DWORD available = 0;
  if (!PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr)) {
    return GetLastError() == ERROR_BROKEN_PIPE;
  }
  return available > 0;
}

void write_standard_output(std::string_view bytes) {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (output == nullptr || output == INVALID_HANDLE_VALUE) return;
  while (!bytes.empty()) {
    DWORD n = 0;
    if (!WriteFile(output, bytes.data(), chunk(bytes.size()), &n, nullptr) || n == 0) return;
    bytes.remove_prefix(n);
  }
}

}  // namespace ostrel::platform
