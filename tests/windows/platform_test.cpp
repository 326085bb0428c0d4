// The Windows side of the platform layer, where it differs from POSIX: UTF-16 text from the
// system and the settings file opened through the wide-character API, disk files only.
#include "platform/process_text.hpp"
#include "platform/small_file.hpp"
#include "platform/wide_text_windows.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace ostrel::platform {
namespace {

TEST(WideText, UnpairedSurrogatesStayRecognisablyInvalid) {
  struct Case {
    std::wstring wide;
    bool valid;
    std::string utf8;
  };
  const Case cases[] = {
      {L"plain", true, "plain"},
      {L"caf\u00e9 \u2603 \U0001F600", true, "caf\xC3\xA9 \xE2\x98\x83 \xF0\x9F\x98\x80"},
      {std::wstring(L"a") + wchar_t(0xD800) + L"b", false, "a\xED\xA0\x80" "b"},
      {std::wstring(1, wchar_t(0xDC00)), false, "\xED\xB0\x80"},
      {std::wstring(1, wchar_t(0xD83D)), false, "\xED\xA0\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf16(c.wide), c.valid);
    EXPECT_EQ(wide_to_utf8(c.wide), c.utf8);
  }
  EXPECT_EQ(utf8_to_wide("caf\xC3\xA9"), L"caf\u00e9");
  EXPECT_EQ(utf8_to_wide("x\xFF"), std::nullopt);
}

TEST(Environment, ValuesAreUtf8AndInvalidUtf16CountsAsUnset) {
  struct Case {
    const wchar_t* name;
    std::optional<std::wstring> value;  // nothing: unset
    std::optional<std::string> read;
  };
  const Case cases[] = {
      {L"OSTREL_T_PLAIN", L"https://sb.example", "https://sb.example"},
      {L"OSTREL_T_WIDE", L"\u00e9t\u00e9 \U0001F600", "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80"},
      {L"OSTREL_T_LONG", std::wstring(5000, L'x'), std::string(5000, 'x')},
      {L"OSTREL_T_LONE", std::wstring(L"tok") + wchar_t(0xDC01), std::nullopt},
      {L"OSTREL_T_UNSET", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SetEnvironmentVariableW(c.name, c.value ? c.value->c_str() : nullptr);
    EXPECT_EQ(environment_variable(wide_to_utf8(c.name)), c.read) << wide_to_utf8(c.name);
  }
}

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
  const std::wstring name = L"\\\\.\\pipe\\ostrel-small-file-" + std::to_wstring(GetCurrentProcessId());
  const HANDLE server = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  // The server never writes: reading the pipe would wait for ever.
  EXPECT_EQ(read_small_file(wide_to_utf8(name), 64), std::nullopt);
  CloseHandle(server);
}

}  // namespace
}  // namespace ostrel::platform
