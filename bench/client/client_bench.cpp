// Sequential get_json calls against the local switchboard, over TLS and over plain HTTP, with
// kept connections (the client's default) and with a new connection for every request; and
// over TLS through the local proxy (a CONNECT tunnel per connection).
// The private authority is trusted through SSL_CERT_FILE, set before the TLS configuration is
// first built.
#include "sdk/net/http_client.hpp"
#include "sdk/switchboard/switchboard_client.hpp"
#include "temp_dir.hpp"
#include "tls_fixture.hpp"
#include "tools/connect-proxy/connect_proxy.hpp"
#include "tools/switchboard-sim/switchboard.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <cstdlib>
#include <memory>

namespace ostrel {
namespace {

struct Target {
  sim::Switchboard* switchboard = nullptr;
  std::string url;
};
Target tls_switchboard;
Target plain_switchboard;
Target proxied_switchboard;  // a name only the proxy resolves, so HTTPS_PROXY applies

void get_json(benchmark::State& state, const Target& target, ConnectionReuse reuse) {
  boost::asio::io_context io;
  const auto client =
      SwitchboardClient::make(target.url, "demo-token", nullptr, http_client(reuse));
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
  target.switchboard->control("DELETE", "/_sim/log");
}

BENCHMARK_CAPTURE(get_json, tls_kept_connection, tls_switchboard, ConnectionReuse::KeepAlive)
    ->UseRealTime()
    ->MinTime(3);
BENCHMARK_CAPTURE(get_json, tls_new_connection_each, tls_switchboard,
                  ConnectionReuse::NewPerRequest)
    ->UseRealTime()
    ->MinTime(3);
BENCHMARK_CAPTURE(get_json, tls_proxy_kept_connection, proxied_switchboard,
                  ConnectionReuse::KeepAlive)
    ->UseRealTime()
    ->MinTime(3);
BENCHMARK_CAPTURE(get_json, tls_proxy_new_connection_each, proxied_switchboard,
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
  const auto proxied_certificate = authority.issue("switchboard.test");
  setenv("SSL_CERT_FILE", authority.certificate().c_str(), 1);

  sim::Switchboard tls(
      sim::Options{.cert_file = certificate.cert_file, .key_file = certificate.key_file});
  sim::Switchboard plain;
  sim::Switchboard proxied(sim::Options{.cert_file = proxied_certificate.cert_file,
                                        .key_file = proxied_certificate.key_file});
  proxy::ConnectProxy local_proxy({.hosts = {{"switchboard.test", "127.0.0.1"}}});
  // Loopback addresses never go through a proxy: only the proxied target uses it.
  setenv("HTTPS_PROXY", local_proxy.address().c_str(), 1);
  tls_switchboard = {&tls, tls.base_url()};
  plain_switchboard = {&plain, plain.base_url()};
  proxied_switchboard = {&proxied, "https://switchboard.test:" + std::to_string(proxied.port())};

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
