// What to do about each kind of failure `--check` meets, in the words of the README's
// troubleshooting table. Causes are matched on the program's own texts and the TLS library's,
// which read the same on every platform; anything else gets the advice for its step.
#pragma once

#include "agent/session/settings.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// The editor's text for a failed switchboard call during sign-in, token advice included.
std::string sign_in_failure_text(const SwitchboardError& error, const SettingsResult& settings);

// What is wrong with the settings file read ("not found", or its problems), empty when nothing is.
std::string settings_file_state(const SettingsTrace& trace);

std::string missing_address_advice(const SettingsTrace& trace);
std::string missing_token_advice(const SettingsTrace& trace);
std::string bad_address_advice();
std::string bad_token_advice();

// A failure on the way to the switchboard, proxy included: unreachable, refused, a proxy's
// refusal or demand for credentials.
std::string connection_advice(std::string_view cause);
// A failed TLS handshake with the switchboard; `trust` says which trust judged it.
std::string tls_advice(std::string_view cause, std::string_view trust);
// A refused token, by where it came from.
std::string refused_token_advice(const SettingsTrace& trace);
// Something answered that is not a switchboard.
std::string status_advice();
std::string not_a_person_advice();
// The stream's upgrade failed, or it opened and stayed silent.
std::string stream_advice(std::string_view cause);
std::string no_hello_advice();

// Nothing answered within a step's limit.
std::string timed_out_advice();

}  // namespace ostrel
