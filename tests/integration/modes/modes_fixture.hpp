// The program run by hand as a command (--check, --setup), against the local switchboard, the
// local proxy and TLS with a private authority. The program may be the Windows build under Wine.
#pragma once

#include "child_process.hpp"
#include "sdk/text/json_text.hpp"
#include "temp_dir.hpp"
#include "tls_fixture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace ostrel::test {

// A token the switchboard accepts that appears nowhere else, so finding it in output is a leak.
inline const std::string secret_token = "tok-7Hq2vXk9Lw3";

struct CommandRun {
  std::string output;
  std::optional<int> status;
  std::chrono::milliseconds took{};
};

// Runs the program with `arguments`, writes `input` and closes its standard input.
CommandRun run_command(std::vector<std::string> arguments,
                       std::map<std::string, std::string> environment,
                       const std::filesystem::path& working_directory,
                       const std::string& input = "",
                       std::chrono::seconds limit = std::chrono::seconds(60));

// The statuses of a --json report, by step name, in report order.
std::vector<std::pair<std::string, std::string>> statuses(const Json& report);

class CommandTest : public ::testing::Test {
 protected:
  // Each test's authority gets a name of its own: under Wine, roots stay in the prefix.
  const TestAuthority& authority();
  // What makes the program trust authority(): the variables a Linux program reads, or (for the
  // Windows program) the authority put into Windows' roots once.
  std::map<std::string, std::string> trusting();

  TempDir files_;
  TempDir empty_;
  TempDir working_;

 private:
  std::optional<TestAuthority> authority_;
  bool trusted_in_windows_ = false;
};

}  // namespace ostrel::test
