// The first chat's wait: how long the first session/new takes (sign-in, directory, stream
// open) and the second one, with the switchboard plain (http://) and over TLS trusted in two
// ways: the system's store with the test authority in a folder beside it (SSL_CERT_DIR), or
// a file holding that one certificate (SSL_CERT_FILE). Each case starts the program afresh, as
// an editor does; the programs and cases alternate within each round.
// Usage: first-chat-bench [rounds] [program ...]   (default: 15 rounds of this build's program)
#include "tests/support/child_process.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tls_fixture.hpp"
#include "tools/switchboard-sim/switchboard.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using ostrel::test::ChildOptions;
using ostrel::test::ChildProcess;

struct Case {
  std::string name;
  std::string url;
  std::map<std::string, std::string> trust;  // SSL_CERT_FILE / SSL_CERT_DIR
};

struct Timing {
  double first_ms;
  double second_ms;
};

std::string next_line_with(ChildProcess& child, std::string_view marker) {
  while (auto line = child.read_line(std::chrono::seconds(30))) {
    if (line->find(marker) != std::string::npos) return *line;
  }
  throw std::runtime_error("the program ended before " + std::string(marker));
}

double milliseconds_for(ChildProcess& child, const std::string& request) {
  const auto started = Clock::now();
  child.write_line(request);
  const std::string answer = next_line_with(child, "\"id\"");
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
  if (answer.find("\"sessionId\"") == std::string::npos) {
    throw std::runtime_error("session/new failed: " + answer);
  }
  return ms;
}

Timing time_first_chat(const std::string& program, const Case& c) {
  ChildOptions options;
  options.program = program;
  options.environment = c.trust;
  options.environment["OSTREL_URL"] = c.url;
  options.environment["OSTREL_TOKEN"] = "demo-token";
  options.environment["OSTREL_AGENT"] = "scribe";
  ChildProcess child(std::move(options));
  child.write_line(
      R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":1}})");
  next_line_with(child, "\"id\":0");
  // The editor asks for its first chat as soon as the answer is in.
  const std::string session_new =
      R"(","method":"session/new","params":{"cwd":"/","mcpServers":[]}})";
  const double first = milliseconds_for(child, R"({"jsonrpc":"2.0","id":"1)" + session_new);
  const double second = milliseconds_for(child, R"({"jsonrpc":"2.0","id":"2)" + session_new);
  child.close_stdin();
  child.wait();
  return {first, second};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
  std::vector<std::string> programs(argv + std::min(argc, 2), argv + argc);
  if (programs.empty()) programs.push_back(OSTREL_BINARY);

  ostrel::test::TempDir dir;
  const ostrel::test::TestAuthority authority(dir.path(), "first chat bench authority");
  const auto server = authority.issue("localhost");
  // The authority by its hashed name, as a system's folder of certificates holds it.
  const auto folder = dir.path() / "hashed";
  std::filesystem::create_directory(folder);
  std::filesystem::copy_file(authority.certificate(), folder / "authority.pem");
  if (std::system(("openssl rehash '" + folder.string() + "'").c_str()) != 0) return 1;

  ostrel::sim::Switchboard plain;
  ostrel::sim::Switchboard secure({.cert_file = server.cert_file, .key_file = server.key_file});
  const std::vector<Case> cases{
      {"http://", plain.base_url(), {}},
      {"https://, system store", secure.base_url(), {{"SSL_CERT_DIR", folder.string()}}},
      {"https://, one-certificate SSL_CERT_FILE",
       secure.base_url(),
       {{"SSL_CERT_FILE", authority.certificate().string()}}},
  };

  // results[program][case]
  std::vector<std::vector<std::vector<Timing>>> results(
      programs.size(), std::vector<std::vector<Timing>>(cases.size()));
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t c = 0; c < cases.size(); ++c) {
      for (std::size_t p = 0; p < programs.size(); ++p) {
        results[p][c].push_back(time_first_chat(programs[p], cases[c]));
      }
    }
  }

  std::printf("median of %d rounds, milliseconds\n\n", rounds);
  std::printf(
      "| program | switchboard | first session/new | second session/new |\n|---|---|---|---|\n");
  for (std::size_t p = 0; p < programs.size(); ++p) {
    std::vector<double> firsts(cases.size());
    for (std::size_t c = 0; c < cases.size(); ++c) {
      std::vector<double> first, second;
      for (const auto& t : results[p][c]) {
        first.push_back(t.first_ms);
        second.push_back(t.second_ms);
      }
      firsts[c] = median(first);
      std::printf("| %s | %s | %.1f | %.2f |\n", programs[p].c_str(), cases[c].name.c_str(),
                  firsts[c], median(second));
    }
    std::printf("| %s | system store / one certificate | %.2f | |\n", programs[p].c_str(),
                firsts[1] / firsts[2]);
  }
  return 0;
}
