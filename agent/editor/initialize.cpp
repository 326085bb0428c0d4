/*
 * Builds the answer to "initialize" and reads from the request whether a terminal sign-in can be
 * offered. The two are independent: the caller decides whether to pass a program path on.
 */
#include "agent/editor/initialize.hpp"

#include "sdk/text/json_members.hpp"

namespace ostrel {
namespace {

constexpr const char* sign_in_name = "Sign in to the switchboard";

Json terminal_sign_in(std::string_view program) {
  const Json args = Json::array({"--setup"});
  // The arguments appear both at the top level and under "terminal-auth", the two forms
  // announces_terminal_sign_in recognises.
  return Json{
      {"_meta",
       {{"terminal-auth", {{"args", args}, {"command", program}, {"label", sign_in_name}}}}},
      {"args", args},
      {"description",
       "Asks for your switchboard's address and your person token, checks that the switchboard "
       "takes them, and saves them in your own settings file."},
      {"id", terminal_sign_in_id},
      {"name", sign_in_name},
      {"type", "terminal"},
  };
}

// The type is checked first because get<bool> throws on anything else; a 1 or the string "true"
// counts as no.
bool is_true(const Json& value) { return value.is_boolean() && value.get<bool>(); }

}  // namespace

const char* const program_version = OSTREL_VERSION;

bool announces_terminal_sign_in(const Json& params) {
  const Json& capabilities = member_or_null(params, "clientCapabilities");
  return is_true(member_or_null(member_or_null(capabilities, "auth"), "terminal")) ||
         is_true(member_or_null(member_or_null(capabilities, "_meta"), "terminal-auth"));
}

Json initialize_result(std::optional<std::string_view> sign_in_program) {
  // Starts as an array, so without a program the member is an empty list and not null.
  Json methods = Json::array();
  if (sign_in_program) methods.push_back(terminal_sign_in(*sign_in_program));
  return Json{
      {"agentCapabilities",
       {{"loadSession", false},
        {"promptCapabilities", {{"audio", false}, {"embeddedContext", true}, {"image", false}}}}},
      {"agentInfo", {{"name", "ostrel-acp"}, {"title", "Ostrel"}, {"version", program_version}}},
      {"authMethods", std::move(methods)},
      {"protocolVersion", 1},
  };
}

}  // namespace ostrel
