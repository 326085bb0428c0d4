/*
 * Runs the program as a child process and gathers its output, exit status and duration, reads step
 * results out of a JSON report, and makes the program trust a private authority created on first
 * use.
 */
#include "modes_fixture.hpp"

#include <unistd.h>

namespace ostrel::test {

CommandRun run_command(std::vector<std::string> arguments,
                       std::map<std::string, std::string> environment,
                       const std::filesystem::path& working_directory, const std::string& input,
                       std::chrono::seconds limit) {
  const auto start = std::chrono::steady_clock::now();
  ChildProcess child({.arguments = std::move(arguments),
                      .environment = std::move(environment),
                      .working_directory = working_directory});
  child.write(input);
  // A child that reads its input to the end would otherwise keep waiting for more.
  child.close_stdin();
  CommandRun run;
  run.output = child.read_all(limit);
  // The limit is passed whole to both calls, so 60 s may become about 120 s.
  run.status = child.wait(limit);
  run.took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  return run;
}

std::vector<std::pair<std::string, std::string>> statuses(const Json& report) {
  std::vector<std::pair<std::string, std::string>> out;
  // A report without "checks" gives an empty list.
  for (const auto& check : report.value("checks", Json::array())) {
    out.emplace_back(check.value("name", ""), check.value("status", ""));
  }
  return out;
}

const TestAuthority& CommandTest::authority() {
  if (!authority_) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id tells a repeated run of the same test from an earlier one.
    authority_.emplace(files_.path(), std::string("ostrel check ") + test->name() + " " +
                                          std::to_string(::getpid()));
  }
  return *authority_;
}

std::map<std::string, std::string> CommandTest::trusting() {
  if (!is_windows_program()) {
    // The empty directory keeps the system's own roots out.
    return {{"SSL_CERT_FILE", authority().certificate().string()},
            {"SSL_CERT_DIR", empty_.path().string()}};
  }
  // GoogleTest builds a new fixture for each test, so this only spares repeated calls within one
  // test.
  if (!trusted_in_windows_) {
    trust_in_windows(authority());
    trusted_in_windows_ = true;
  }
  return {};
}

}  // namespace ostrel::test
