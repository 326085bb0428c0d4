/*
 * Words an error by its kind, with the detail last in each form, and pulls the message out of an
 * error body. A body without a string under "error", such as {"error": 5}, gives empty text.
 */
#include "sdk/lib/switchboard_error.hpp"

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

std::string error_text(const Json& body) {
  if (!body.is_object()) return {};
  const auto found = body.find("error");
  return found != body.end() && found->is_string() ? found->get<std::string>() : std::string{};
}

}  // namespace ostrel
