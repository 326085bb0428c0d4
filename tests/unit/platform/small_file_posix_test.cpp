// What may sit at a settings path on a POSIX system, besides a plain file.
#include "platform/small_file.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace ostrel::platform {
namespace {

constexpr std::size_t limit = 1 << 20;

TEST(ReadSmallFile, ReadsOnlyRegularFilesUpToTheLimit) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("ostrel-small-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::ofstream(dir / "plain") << R"({"person_token":"t"})";
  std::ofstream(dir / "empty");
  std::filesystem::resize_file(dir / "empty", 0);
  {
    std::ofstream big(dir / "big");
    big << std::string(limit + 1, ' ');
  }
  {
    std::ofstream exact(dir / "exact");
    exact << std::string(limit, ' ');
  }

  struct Case {
    std::filesystem::path path;
    std::optional<std::size_t> size;  // nothing: unreadable
  };
  const Case cases[] = {
      {dir / "plain", 20},
      {dir / "empty", 0},
      {dir / "exact", limit},
      {dir / "big", std::nullopt},
      {dir / "missing", std::nullopt},
      {dir, std::nullopt},          // a directory
      {fifo, std::nullopt},         // no writer: opening must not wait for one
      {"/dev/zero", std::nullopt},  // endless
      {"/dev/null", std::nullopt},  // a device, even an empty one
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    const auto text = read_small_file(c.path.string(), limit);
    EXPECT_EQ(text.has_value(), c.size.has_value());
    if (text && c.size) {
      EXPECT_EQ(text->size(), *c.size);
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ostrel::platform
