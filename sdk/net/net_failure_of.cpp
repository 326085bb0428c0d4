/*
 * Sorts error codes into the kinds of failure that callers tell apart, keeping the system's
 * message as the text; a code that matches no test stays Other.
 */
#include "sdk/net/net_failure_of.hpp"

#include "sdk/net/peer_close.hpp"

#include <boost/asio/error.hpp>

namespace ostrel {

NetFailure net_failure_of(const boost::system::error_code& error) {
  namespace asio = boost::asio;
  using Kind = NetFailureKind;
  Kind kind = Kind::Other;
  if (error == asio::error::host_not_found || error == asio::error::host_not_found_try_again ||
      error == asio::error::no_data) {
    kind = Kind::NameNotFound;
  } else if (error == asio::error::connection_refused) {
    kind = Kind::Refused;
  } else if (error == asio::error::host_unreachable || error == asio::error::network_unreachable) {
    kind = Kind::Unreachable;
  } else if (error == asio::error::timed_out) {
    kind = Kind::TimedOut;
  } else if (error == asio::error::connection_reset) {
    // Tested before is_peer_close, so that a reset keeps its own kind whatever that function
    // counts as a close.
    kind = Kind::Reset;
  } else if (is_peer_close(error)) {
    kind = Kind::ClosedUnanswered;
  }
  return NetFailure{.kind = kind, .text = error.message()};
}

// Gives limits that this program enforces itself the same kind as a timeout reported by the
// system.
NetFailure timed_out_failure(std::string text) {
  return NetFailure{.kind = NetFailureKind::TimedOut, .text = std::move(text)};
}

}  // namespace ostrel
