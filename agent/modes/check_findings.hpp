// What each `--check` step found, as a result a person reads: built from the facts the step's
// I/O gathered, with no I/O of its own.
#pragma once

#include "agent/directory.hpp"
#include "agent/modes/check_advice.hpp"
#include "agent/modes/check_steps.hpp"
#include "agent/session/settings.hpp"
#include "sdk/proxy/proxy_address.hpp"
#include "sdk/proxy/proxy_choice.hpp"
#include "sdk/switchboard/switchboard_error.hpp"
#include "sdk/text/server_url.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// A network step's outcome: nothing when its limit passed first.
template <class T>
using Timed = std::optional<T>;

template <class T>
using Answer = Timed<std::expected<T, SwitchboardError>>;

// What the settings step learns besides the resolution itself.
struct SettingsFacts {
  bool token_file_open = false;           // the file the token came from may be read by others
  bool file_has_byte_order_mark = false;  // the settings file read starts with one
  std::vector<std::string> not_utf8{};    // OSTREL_ variables set to bytes that are not UTF-8
};

// The program's variables that are set to bytes that are not UTF-8, which it ignores.
std::vector<std::string> variables_not_utf8(const Environment& environment);

CheckResult settings_finding(const TracedSettings& traced, const SettingsFacts& facts);

struct Route {
  std::optional<ProxyAddress> proxy;  // absent: direct
  CheckResult finding;
};
// Direct or through which proxy; a proxy variable set for the other scheme is named.
Route proxy_route(const ServerUrl& target, const Environment& environment);

// `resolved`: the addresses of the switchboard's host, or of the proxy's when there is one.
CheckResult address_finding(
    const ServerUrl& target, const std::optional<ProxyAddress>& proxy,
    const Timed<std::expected<std::vector<std::string>, NetFailure>>& resolved,
    std::chrono::milliseconds took);

CheckResult connection_finding(const ServerUrl& target, const std::optional<ProxyAddress>& proxy,
                               const Timed<std::expected<void, NetFailure>>& connected,
                               std::chrono::milliseconds took);

struct TlsFacts {
  std::string version;  // "TLSv1.3"
  std::string subject;
  std::string issuer;
  std::string expires;  // as the certificate gives it
  std::int64_t seconds_left = 0;
};

// `trust`: which trust judged the certificate; `took`: the handshake with the trust store's load
// when it came first. A plain http:// target is a warning.
CheckResult tls_finding(const ServerUrl& target,
                        const Timed<std::expected<TlsFacts, NetFailure>>& handshake,
                        std::chrono::milliseconds took, const Trust& trust);

CheckResult sign_in_finding(const Answer<Me>& me, std::chrono::milliseconds took,
                            const TracedSettings& traced);

// `directory`: what the listing filled.
CheckResult agents_finding(const Answer<std::vector<DirectoryEntry>>& listing,
                           const Directory& directory, const TracedSettings& traced);

CheckResult runners_finding(const std::vector<DirectoryEntry>& agents,
                            const Answer<std::vector<Runner>>& runners,
                            const TracedSettings& traced);

struct StreamFacts {
  bool opened =
      false;  // the upgrade was accepted (the limit may have passed while waiting for hello)
  std::optional<SwitchboardError> failure;  // absent: the hello arrived
};
CheckResult stream_finding(const StreamFacts& facts, bool timed_out, std::chrono::milliseconds took,
                           const TracedSettings& traced);

}  // namespace ostrel
