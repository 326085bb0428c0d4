// Which proxy, if any, a connection to the switchboard goes through, as the environment says
// in the way command-line network tools read it.
#pragma once

#include "platform/process_text.hpp"
#include "sdk/text/server_url.hpp"

#include <optional>
#include <string>

namespace ostrel {

struct ProxySetting {
  std::string variable;  // where the value came from, for messages
  std::string value;
};

// TLS targets (https, wss): https_proxy, HTTPS_PROXY, then http_proxy, HTTP_PROXY (editors
// hand a plain proxy over as HTTP_PROXY only), then all_proxy, ALL_PROXY. Plain targets:
// http_proxy, HTTP_PROXY, all_proxy, ALL_PROXY. Empty values count as unset. Nothing when the
// target goes direct (no_proxy, then NO_PROXY; see goes_direct) or no variable is set.
std::optional<ProxySetting> choose_proxy(const ServerUrl& target, const Environment& environment);

}  // namespace ostrel
