// The event relay, end to end: the local switchboard streams N deltas of one task and its
// closing message; we time ostrel-acp from the prompt to its response, and two floors over the
// same frames, in the same run: a bare WebSocket client writing each frame as a line, and the
// same client in the program's shape (the stream read on one thread, standard output written by
// another).
// Usage: relay-bench [N] [runs] [program]   (program: another ostrel-acp to time, for comparisons)
#include "tools/switchboard-sim/switchboard.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The parent's ends of two pipes: `in` is written to reach the child's standard input, `out` is
// read for its standard output.
struct Child {
  pid_t pid = -1;
  int in = -1;
  int out = -1;
};

Child spawn(const std::vector<std::string>& argv_text, const std::vector<std::string>& env_text) {
  int in[2];
  int out[2];
  // Close-on-exec keeps the parent's ends out of the child. Otherwise the child would hold a write
  // end of its own standard input and never see it end when reap closes `in`. The copies made by
  // dup2 below do not carry the flag, so they stay open.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  std::vector<char*> argv;
  // These pointers borrow from argv_text, which outlives the spawn call; the same holds for the
  // environment below.
  for (const auto& a : argv_text) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env_text) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  Child child;
  // No PATH search takes place, so the first argument must be a path, and the child sees only the
  // variables in env_text, none inherited.
  if (posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
    std::abort();
  // The child has its own copies by now. The parent must drop its write end of the output pipe, or
  // reads would never report the end after the child exits.
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  child.in = in[1];
  child.out = out[0];
  return child;
}

void send(const Child& child, const std::string& line) {
  // The whole line has to go out in one write; a short write aborts the bench. The caller supplies
  // the newline.
  if (::write(child.in, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
    std::abort();
}

// Reads lines until one contains `marker`; returns that line and counts the lines read.
std::string read_until(const Child& child, std::string_view marker, std::string& pending,
                       std::size_t& lines) {
  char chunk[1 << 16];
  for (;;) {
    std::size_t start = 0;
    // Walks the complete lines in `pending`. With "a\nbc" and no match, one line is counted,
    // `start` becomes 2 and "bc" stays for the next chunk to complete.
    for (std::size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
      ++lines;
      const std::string_view line = std::string_view(pending).substr(start, nl - start);
      if (line.find(marker) != std::string_view::npos) {
        std::string found(line);
        // What follows the found line is kept, as the next call starts from it.
        pending.erase(0, nl + 1);
        return found;
      }
    }
    pending.erase(0, start);
    const ssize_t n = ::read(child.out, chunk, sizeof chunk);
    // Covers both the end of output and a read error; neither can still bring the marker, so the
    // bench stops.
    if (n <= 0) {
      std::fprintf(stderr, "the child ended before %.*s\n", static_cast<int>(marker.size()),
                   marker.data());
      std::exit(1);
    }
    pending.append(chunk, static_cast<std::size_t>(n));
  }
}

struct Usage {
  double cpu_seconds = 0;
  long peak_kib = 0;
};

// The child's peak resident memory; read while it is alive (rusage of a spawned child also
// counts the memory of this process, which holds the local switchboard).
long peak_kib(const Child& child) {
  std::FILE* status = std::fopen(("/proc/" + std::to_string(child.pid) + "/status").c_str(), "r");
  if (!status) return 0;
  char line[256];
  long kib = 0;
  while (std::fgets(line, sizeof line, status)) {
    // VmHWM is the highest resident size so far, in KiB. If the file cannot be opened or lacks the
    // line, the result is 0.
    if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
  }
  std::fclose(status);
  return kib;
}

Usage reap(Child& child) {
  // Read first, because an exited process no longer lists its memory in /proc.
  const long peak = peak_kib(child);
  ::close(child.in);
  char chunk[4096];
  // Drains the remaining output until the child closes it, so a child blocked on a full pipe can
  // finish and the wait below does not hang.
  while (::read(child.out, chunk, sizeof chunk) > 0) {
  }
  ::close(child.out);
  int status = 0;
  rusage usage{};
  ::wait4(child.pid, &status, 0, &usage);
  // User plus system time, with microseconds turned into seconds: 1 s and 250000 us give 1.25.
  return {usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
              (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6,
          peak};
}

struct Run {
  double seconds;
  Usage usage;
};

Run run_program(const ostrel::sim::Switchboard& sim, std::size_t deltas,
                const std::string& program) {
  Child child = spawn({program}, {"OSTREL_URL=" + sim.base_url(), "OSTREL_TOKEN=demo-token",
                                  "OSTREL_AGENT=scribe"});
  std::string pending;
  std::size_t lines = 0;
  send(child, R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":1}})"
              "\n");
  send(child,
       R"({"jsonrpc":"2.0","id":1,"method":"session/new","params":{"cwd":"/","mcpServers":[]}})"
       "\n");
  // The answer to initialize is read and passed over here, since it comes before the line with the
  // session id.
  const auto created = nlohmann::json::parse(read_until(child, "\"sessionId\"", pending, lines));
  const std::string session = created["result"]["sessionId"];
  // Started only now, so launching the program and opening the session are not part of the time.
  const auto started = Clock::now();
  send(child, R"({"jsonrpc":"2.0","id":2,"method":"session/prompt","params":{"sessionId":")" +
                  session +
                  R"(","prompt":[{"type":"text","text":"bench"}]}})"
                  "\n");
  // Reset so that only lines written after the prompt are held against the delta count.
  lines = 0;
  read_until(child, "\"stopReason\"", pending, lines);
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  // At least one line per delta is expected. A run that dropped or merged some would look faster
  // than it is, so it ends the bench instead of being reported.
  if (lines < deltas) {
    std::fprintf(stderr, "ostrel-acp wrote %zu lines for %zu deltas\n", lines, deltas);
    std::exit(1);
  }
  return {seconds, reap(child)};
}

Run run_floor(const ostrel::sim::Switchboard& sim, std::size_t deltas, const std::string& key,
              bool two_threads) {
  // Taken before the spawn, so this time includes starting the client and connecting, unlike in
  // run_program.
  const auto started = Clock::now();
  std::vector<std::string> argv{RELAY_FLOOR_BINARY, std::to_string(sim.port()), "demo-token", key};
  if (two_threads) argv.emplace_back("two-thread");
  Child child = spawn(argv, {});
  std::string pending;
  std::size_t lines = 0;
  // The task's closing message marks the end of the run, as the prompt's response does in
  // run_program.
  read_until(child, "\"kind\":\"message\"", pending, lines);
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  if (lines < deltas) {
    std::fprintf(stderr, "the floor wrote %zu lines for %zu deltas\n", lines, deltas);
    std::exit(1);
  }
  return {seconds, reap(child)};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  // For an even count this is the upper of the two middle values: 1, 2, 3, 4 gives index 2, so 3.
  // The list must not be empty.
  return values[values.size() / 2];
}

double median_seconds(const std::vector<Run>& runs) {
  std::vector<double> values;
  for (const auto& r : runs) values.push_back(r.seconds);
  return median(values);
}

double median_cpu(const std::vector<Run>& runs) {
  std::vector<double> values;
  for (const auto& r : runs) values.push_back(r.usage.cpu_seconds);
  return median(values);
}

void report(const char* name, const std::vector<Run>& runs, std::size_t deltas) {
  long peak = 0;
  // The peak is the largest of all runs, while time and CPU are medians.
  for (const auto& r : runs) peak = std::max(peak, r.usage.peak_kib);
  const double s = median_seconds(runs);
  // For example, 100000 deltas in 0.5 s are 200000 events/s, and 1 s of CPU over them is 10 us per
  // event.
  std::printf("| %s | %.3f | %.0f | %.2f | %ld |\n", name, s, deltas / s,
              median_cpu(runs) / deltas * 1e6, peak);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t deltas = argc > 1 ? std::stoul(argv[1]) : 100000;
  const int runs = argc > 2 ? std::stoi(argv[2]) : 5;
  ostrel::sim::Options options;
  // Without a delay between frames, the time measured is work and not waiting.
  options.frame_delay = std::chrono::milliseconds(0);
  ostrel::sim::Switchboard sim(options);
  sim.control(
      "POST", "/_sim/script",
      {{"deltas", deltas}, {"delta_text", "token "}, {"frame_delay_ms", 0}, {"steps", false}});
  const std::string binary = argc > 3 ? argv[3] : OSTREL_BINARY;
  std::vector<Run> program, floor, two_thread_floor;
  // The three clients take turns within each round, so a slow spell of the machine does not fall
  // on one of them alone. Each floor run gets its own key, such as "floor-0" and "two-thread-0".
  for (int i = 0; i < runs; ++i) {
    floor.push_back(run_floor(sim, deltas, "floor-" + std::to_string(i), false));
    two_thread_floor.push_back(run_floor(sim, deltas, "two-thread-" + std::to_string(i), true));
    program.push_back(run_program(sim, deltas, binary));
  }
  std::printf("%zu deltas, median of %d runs\n\n", deltas, runs);
  std::printf(
      "| client | seconds to the end | events/s | CPU us/event | peak RSS KiB "
      "|\n|---|---|---|---|---|\n");
  report("floor (bare Beast WebSocket client)", floor, deltas);
  report("two-thread floor (reader thread, writer thread)", two_thread_floor, deltas);
  report("ostrel-acp", program, deltas);
  // Ratios of medians: 1.00 equals the floor, and 1.50 means half as much again.
  std::printf(
      "\nostrel-acp: time / floor's %.2f, CPU / two-thread floor's %.2f (CPU / floor's %.2f)\n",
      median_seconds(program) / median_seconds(floor),
      median_cpu(program) / median_cpu(two_thread_floor), median_cpu(program) / median_cpu(floor));
  return 0;
}
