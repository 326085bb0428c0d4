// Which targets skip the proxy: loopback always, and whatever a no_proxy list names.
#pragma once

#include "sdk/text/server_url.hpp"

#include <string_view>

namespace ostrel {

// `no_proxy` is a comma-separated list: "*" for every target; a host name, matching itself
// and every name under it (a leading "." or "*." changes nothing); an IP address or CIDR
// range, matching only targets written as addresses; each with an optional ":port" (IPv6 in
// brackets for that). Case is ignored. Loopback targets go direct whatever the list says.
bool goes_direct(const ServerUrl& target, std::string_view no_proxy);

}  // namespace ostrel
