// The built program as an editor runs it, before any switchboard is involved.
#include "agent/editor/initialize.hpp"
#include "child_process.hpp"
#include "terminal_child.hpp"
#include "wait_until.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace ostrel::test {
namespace {

using namespace std::chrono_literals;

const std::string initialize_answer =
    R"({"agentCapabilities":{"loadSession":false,"promptCapabilities":{"audio":false,"embeddedContext":true,"image":false}},)"
    R"("agentInfo":{"name":"ostrel-acp","title":"Ostrel","version":")" +
    std::string(program_version) + R"("},"authMethods":[],"protocolVersion":1})";

std::string answer(const std::string& id, const std::string& result) {
  return R"({"id":)" + id + R"(,"jsonrpc":"2.0","result":)" + result + "}";
}

std::string not_offered(const std::string& id, const std::string& method) {
  return R"({"error":{"code":-32601,"message":")" + method +
         R"( is not offered by ostrel-acp"},"id":)" + id + R"(,"jsonrpc":"2.0"})";
}

// Sends `input`, closes stdin and returns everything written, checking the exit status 0.
std::string run_with_input(const std::string& input, std::vector<std::string> arguments = {}) {
  ChildProcess child({.arguments = std::move(arguments)});
  child.write(input);
  child.close_stdin();
  std::string out = child.read_all();
  EXPECT_EQ(child.wait(), 0);
  return out;
}

// Started by hand on a terminal, it says once what it is waiting for, and still ends at the end
// of input; an editor's pipes never see that line (every other test here).
TEST(Program, ByHandOnATerminalItSaysWhatItWaitsFor) {
  if (program_is_launched()) GTEST_SKIP() << "a POSIX terminal";
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, {"setup"}, {"--chek"}, {"-h"}}) {
    TerminalChild person(arguments, {});
    const std::string expected =
        "ostrel-acp waits for an editor's messages on standard input; `ostrel-acp --help` lists "
        "the commands";
    EXPECT_NE(person.shown_until(expected).find(expected), std::string::npos);
    person.type("\x04");  // Ctrl-D: the end of input
    const auto status = person.wait();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  }
}

TEST(Program, VersionIsOneExactLine) {
  ChildProcess child({.arguments = {"--version", "--url"}});
  EXPECT_EQ(child.read_all(), "ostrel-acp " + std::string(program_version) + "\n");
  EXPECT_EQ(child.wait(), 0);
}

TEST(Program, VersionCountsOnlyAsFirstArgument) {
  EXPECT_EQ(run_with_input(R"({"id":0,"method":"initialize"})"
                           "\n",
                           {"--config", "x.json", "--version"}),
            answer("0", initialize_answer) + "\n");
}

TEST(Program, ASettingsPathThatIsNotAFileIsIgnored) {
  // A directory, an endless device and a FIFO nobody writes to: none may stop or stall the start.
  const auto fifo =
      std::filesystem::temp_directory_path() / ("ostrel-fifo-" + std::to_string(::getpid()));
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {std::string("/tmp"), std::string("/dev/zero"), fifo.string()}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(run_with_input(R"({"id":0,"method":"initialize"})"
                             "\n",
                             {"--config", path}),
              answer("0", initialize_answer) + "\n");
  }
  std::filesystem::remove(fifo);
}

TEST(Program, StdinClosedAtOnceExitsQuietly) { EXPECT_EQ(run_with_input(""), ""); }

TEST(Program, AnswersEveryRequestInOrderAndDropsTheRest) {
  const std::string input =
      "{\"jsonrpc\":\"2.0\",\"id\":0,\"method\":\"initialize\",\"params\":{\"protocolVersion\":2}}"
      "\r\n"
      "\n"
      "   \n"
      "{\"id\":1,\"method\":\"initialize\"}{\"id\":2}\n"    // two texts: dropped
      "{\"id\":\"s\",\"method\":\"Initialize\"}\n"          // mis-cased
      "{\"id\":{\"k\":[1]},\"method\":\"session/load\"}\n"  // object id, protocol method not
                                                            // offered
      "{\"id\":-7,\"method\":\"session/cancel\"}\n"         // as a request: not offered
      "{\"method\":\"session/cancel\",\"params\":{}}\n"     // notification: no answer
      "{\"id\":null,\"method\":\"initialize\"}\n"           // null id: no answer
      "{\"id\":3,\"method\":7}\n"                           // method not a string: no answer
      "[{\"id\":4,\"method\":\"initialize\"}]\n"            // batch: no answer
      "{\"id\":2.5,\"method\":\"session/new \"}\n"
      "{\"id\":\"last\",\"method\":\"initialize\"}";  // no final line feed
  const std::string expected =
      answer("0", initialize_answer) + "\n" + not_offered(R"("s")", "Initialize") + "\n" +
      not_offered(R"({"k":[1]})", "session/load") + "\n" + not_offered("-7", "session/cancel") +
      "\n" + not_offered("2.5", "session/new ") + "\n" + answer(R"("last")", initialize_answer) +
      "\n";
  EXPECT_EQ(run_with_input(input), expected);
}

// The program is one thread until it has answered the first line, which the editor sends alone
// (`initialize`); the reader starts after that answer, and lines split across reads by either
// still arrive whole and in order.
TEST(Program, AnswersTheFirstLineBeforeStartingTheReader) {
  if (program_is_launched()) GTEST_SKIP() << "threads counted in Linux's /proc";
  ChildProcess child({});
  const std::filesystem::path process = "/proc/" + std::to_string(child.pid());
  const auto threads = [&] {
    const std::filesystem::directory_iterator tasks(process / "task");
    return std::distance(std::filesystem::begin(tasks), std::filesystem::end(tasks));
  };
  const auto sleeping = [&] {
    std::ifstream stat(process / "stat");
    std::string line;
    std::getline(stat, line);
    const auto name_end = line.rfind(')');
    return name_end != std::string::npos && line.substr(name_end + 2, 1) == "S";
  };
  child.write(R"({"id":1,"method":)");
  ASSERT_TRUE(wait_until(sleeping));
  EXPECT_EQ(threads(), 1);
  child.write("\"initialize\"}\n{\"id\":2,");
  EXPECT_EQ(child.read_line(), answer("1", initialize_answer));
  EXPECT_TRUE(wait_until([&] { return threads() == 2; }));
  child.write("\"method\":\"initialize\"}\n");
  EXPECT_EQ(child.read_line(), answer("2", initialize_answer));
  child.close_stdin();
  EXPECT_EQ(child.read_all(), "");
  EXPECT_EQ(child.wait(), 0);
}

TEST(Program, NotUtf8EndsInputAfterWhatWasQueued) {
  const std::string input =
      "{\"id\":1,\"method\":\"initialize\"}\n"
      "{\"id\":2,\"method\":\"x\xff\"}\n"
      "{\"id\":3,\"method\":\"initialize\"}\n";
  ChildProcess child({});
  child.write(input);  // stdin stays open: the bad line alone must end the program
  EXPECT_EQ(child.read_all(), answer("1", initialize_answer) + "\n");
  EXPECT_EQ(child.wait(), 0);
}

TEST(Program, SessionNewReportsTheSettingsFailure) {
  const std::string input = "{\"id\":1,\"method\":\"session/new\",\"params\":{}}\n";
  EXPECT_EQ(
      run_with_input(input),
      R"({"error":{"code":-32603,"message":"no switchboard address: set OSTREL_URL or pass --url"},"id":1,"jsonrpc":"2.0"})"
      "\n");
}

TEST(Program, SurvivesAClosedStandardOutput) {
  ChildProcess child({});
  child.close_stdout();
  for (int i = 0; i < 200; ++i) child.write_line(R"({"id":1,"method":"initialize"})");
  child.close_stdin();
  EXPECT_EQ(child.wait(), 0);
}

TEST(Program, HandlesHugeAndDeepLinesWithoutCrashing) {
  std::string input =
      "{\"id\":1,\"method\":\"x\",\"params\":\"" + std::string(5'000'000, 'a') + "\"}\n";
  input += std::string(100'000, '[') + "\n";
  input += "{\"id\":2,\"method\":\"initialize\"}\n";
  const std::string out = run_with_input(input);
  EXPECT_EQ(out, not_offered("1", "x") + "\n" + answer("2", initialize_answer) + "\n");
}

}  // namespace
}  // namespace ostrel::test
