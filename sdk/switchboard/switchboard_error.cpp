/*
 * Carries a network failure over into the client's error type, moving its texts, and words an
 * error for a person according to its kind.
 */
#include "sdk/switchboard/switchboard_error.hpp"

#include "sdk/text/json_members.hpp"

namespace ostrel {

SwitchboardError SwitchboardError::transport(NetFailure failure, Kind kind) {
  return SwitchboardError{.kind = kind,
                          .detail = std::move(failure.text),
                          .cause = failure.kind,
                          .fact = std::move(failure.fact)};
}

std::string SwitchboardError::text() const {
  switch (kind) {
    case Kind::Refused:
      return "the switchboard refused the token: " + detail;
    case Kind::Status:
      // Status 404 with detail "no such task" reads "404 no such task".
      return std::to_string(status) + " " + detail;
    case Kind::Transport:
      return "could not reach the switchboard (is it running?): " + detail;
    case Kind::Stream:
      return "could not open the stream: " + detail;
    case Kind::NotJson:
      return "the switchboard's answer is not JSON" +
             (content_type.empty() ? std::string() : " but " + content_type);
  }
  // Reached only if kind holds a value outside the enumerators, since each case above returns.
  return detail;
}

std::string error_text(const Json& body) { return string_member(body, "error").value_or(""); }

}  // namespace ostrel
