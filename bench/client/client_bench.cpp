// Sequential get_json calls against the local switchboard, over TLS and over plain HTTP, with
// kept connections (the client's default) and with a new connection for every request.
// The private authority is trusted through SSL_CERT_FILE, set before the TLS configuration is
// first built.
#include "sdk/lib/http_client.hpp"
#include "sdk/lib/switchboard_client.hpp"
#include "sdk/tls/tls_config.hpp"
#include "temp_dir.hpp"
#include "tls_fixture.hpp"
#include "tools/switchboard-sim/switchboard.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <cstdlib>
#include <memory>

namespace ostrel {
namespace {

sim::Switchboard* tls_switchboard = nullptr;
sim::Switchboard* plain_switchboard = nullptr;

void get_json(benchmark::State& state, sim::Switchboard* switchboard, ConnectionReuse reuse) {
  boost::asio::io_context io;
  const auto client = SwitchboardClient::make(switchboard->base_url(), "demo-token", nullptr,
                                              http_client(reuse));
  for (auto _ : state) {
    io.restart();
    auto answer = boost::asio::co_spawn(io, client.get_json("/v1/me"), boost::asio::use_future);
    io.run();
    const auto outcome = answer.get();
    if (!outcome) {
      state.SkipWithError(outcome.error().text().c_str());
      break;
    }
    benchmark::DoNotOptimize(outcome);
  }
  state.counters["requests/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  // The switchboard keeps a log of every request; it must not grow across runs.
  switchboard->control("DELETE", "/_sim/log");
}

BENCHMARK_CAPTURE(get_json, tls_kept_connection, tls_switchboard, ConnectionReuse::KeepAlive)
    ->UseRealTime()
    ->MinTime(3);
BENCHMARK_CAPTURE(get_json, tls_new_connection_each, tls_switchboard,
                  ConnectionReuse::NewPerRequest)
    ->UseRealTime()
    ->MinTime(3);
BENCHMARK_CAPTURE(get_json, plain_kept_connection, plain_switchboard, ConnectionReuse::KeepAlive)
    ->UseRealTime()
    ->MinTime(3);
BENCHMARK_CAPTURE(get_json, plain_new_connection_each, plain_switchboard,
                  ConnectionReuse::NewPerRequest)
    ->UseRealTime()
    ->MinTime(3);

}  // namespace
}  // namespace ostrel

int main(int argc, char** argv) {
  using namespace ostrel;
  const test::TempDir files;
  const test::TestAuthority authority(files.path());
  const auto certificate = authority.issue("localhost");
  setenv("SSL_CERT_FILE", authority.certificate().c_str(), 1);

  sim::Switchboard tls(
      sim::Options{.cert_file = certificate.cert_file, .key_file = certificate.key_file});
  sim::Switchboard plain;
  tls_switchboard = &tls;
  plain_switchboard = &plain;

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
