#include "sdk/switchboard/switchboard_error.hpp"

#include "sdk/text/json_members.hpp"

namespace ostrel {

std::string SwitchboardError::text() const {
  switch (kind) {
    case Kind::Refused:
      return "the switchboard refused the token: " + detail;
    case Kind::Status:
      return std::to_string(status) + " " + detail;
    case Kind::Transport:
      return "could not reach the switchboard (is it running?): " + detail;
    case Kind::Stream:
      return "could not open the stream: " + detail;
  }
  return detail;
}

std::string error_text(const Json& body) { return string_member(body, "error").value_or(""); }

}  // namespace ostrel
