// What may sit at a settings path on Windows, besides a plain file: the path opens through the
// wide-character API, and only disk files are read.
#include "platform/small_file.hpp"
#include "platform/wide_text_windows.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace ostrel::platform {
namespace {

class SmallFile : public ::testing::Test {
 protected:
  SmallFile() : dir_(std::filesystem::temp_directory_path() / L"ostrel-\u00e9t\u00e9-\u2603") {
    std::filesystem::create_directories(dir_);
  }
  ~SmallFile() override { std::filesystem::remove_all(dir_); }
  std::string utf8(const std::filesystem::path& path) { return wide_to_utf8(path.wstring()); }

  std::filesystem::path dir_;
};

TEST_F(SmallFile, NonAsciiPathsOpenAndOnlyDiskFilesAreRead) {
  const auto file = dir_ / L"r\u00e9glages.json";
  std::ofstream(file, std::ios::binary) << "{\"url\":\"x\"}\r\n";
  EXPECT_EQ(read_small_file(utf8(file), 64), "{\"url\":\"x\"}\r\n");  // bytes as they are
  EXPECT_EQ(read_small_file(utf8(file), 5), std::nullopt);
  EXPECT_EQ(read_small_file(utf8(dir_), 64), std::nullopt);
  EXPECT_EQ(read_small_file(utf8(dir_ / "missing.json"), 64), std::nullopt);
  EXPECT_EQ(read_small_file("NUL", 64), std::nullopt);
  EXPECT_EQ(read_small_file("", 64), std::nullopt);
}

TEST_F(SmallFile, APipeIsRefusedWithoutWaitingForItsServer) {
  const std::wstring name =
      L"\\\\.\\pipe\\ostrel-small-file-" + std::to_wstring(GetCurrentProcessId());
  const HANDLE server =
      CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  // The server never writes: reading the pipe would wait for ever.
  EXPECT_EQ(read_small_file(wide_to_utf8(name), 64), std::nullopt);
  CloseHandle(server);
}

}  // namespace
}  // namespace ostrel::platform
