/*
 * Carries an error outwards as a text with a flat list of causes, and joins them into one line
 * when the editor has to see it.
 */
#include "agent/failure.hpp"

#include "sdk/switchboard/switchboard_error.hpp"

namespace ostrel {

Failure::Failure(std::string text, bool refused_token)
    : text_(std::move(text)), refused_token_(refused_token) {}

Failure Failure::from(const SwitchboardError& error) {
  return Failure(error.text(), error.kind == SwitchboardError::Kind::Refused);
}

Failure Failure::missing_setting(std::string text) {
  Failure failure(std::move(text));
  failure.missing_setting_ = true;
  return failure;
}

Failure Failure::with_context(std::string context) && {
  Failure outer(std::move(context), refused_token_);
  outer.missing_setting_ = missing_setting_;
  outer.causes_.reserve(causes_.size() + 1);
  // The former text precedes its own causes, keeping the order outermost first: "timeout" wrapped
  // in "connect" and then in "sign in" reads "sign in: connect: timeout". Both flags are carried
  // along, so wrapping never hides a refused token.
  outer.causes_.push_back(std::move(text_));
  for (auto& cause : causes_) outer.causes_.push_back(std::move(cause));
  return outer;
}

std::string Failure::message() const {
  std::string out = text_;
  for (const auto& cause : causes_) {
    out += ": ";
    out += cause;
  }
  return out;
}

std::string error_message(const Failure& failure, const std::string& token_advice) {
  std::string message = failure.message();
  if (failure.is_refused_token()) {
    message += ". ";
    message += token_advice;
  }
  return message;
}

}  // namespace ostrel
