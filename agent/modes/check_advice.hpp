// What `--check` and `--setup` say about a failure: its cause in the program's own words and
// what to do about it, in the words of the troubleshooting table. Chosen by the failure's kind,
// never by its text; the editor's texts for the same failures are not these.
#pragma once

#include "agent/session/settings.hpp"
#include "sdk/failure/net_failure.hpp"
#include "sdk/switchboard/switchboard_error.hpp"
#include "sdk/text/server_url.hpp"

#include <string>
#include <string_view>

namespace ostrel {

// Which trust judged a certificate, and its description for a person.
struct Trust {
  enum class Kind { SystemFiles, Windows, BuiltInRoots };
  Kind kind = Kind::SystemFiles;
  std::string described{};
};

struct Diagnosis {
  std::string cause;
  std::string advice;
};

// A failure on the way to `target` or at its TLS handshake, a proxy's included; `trust` judged
// the certificate.
Diagnosis diagnose(const NetFailure& failure, const ServerUrl& target, const Trust& trust = {});
// An address that cannot be used as written.
Diagnosis diagnose_address(const NetFailure& failure);
// A failed switchboard call to `target`, answers that are not the switchboard's included.
Diagnosis diagnose(const SwitchboardError& error, const ServerUrl& target,
                   const SettingsTrace& trace);

// What is wrong with the settings file read ("not found", or its problems), empty when nothing is.
std::string settings_file_state(const SettingsTrace& trace);

std::string missing_address_advice(const SettingsTrace& trace);
std::string missing_token_advice(const SettingsTrace& trace);
std::string bad_address_advice();
std::string bad_token_advice();
std::string not_a_person_advice();
// The stream opened and stayed silent.
std::string no_hello_advice();
// Nothing answered within a step's limit.
std::string timed_out_advice();

}  // namespace ostrel
