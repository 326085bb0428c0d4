#include "agent/modes/check_advice.hpp"

#include "agent/failure.hpp"
#include "agent/modes/check_steps.hpp"
#include "sdk/switchboard/switchboard_error.hpp"

namespace ostrel {
namespace {

bool has(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

std::string file_named(const SettingsTrace& trace) {
  const std::string state = settings_file_state(trace);
  return trace.file_path + (state.empty() ? "" : " (" + state + ")");
}

}  // namespace

std::string settings_file_state(const SettingsTrace& trace) {
  std::string state;
  for (const auto& problem : trace.file_problems) {
    if (!state.empty()) state += "; ";
    state += problem;
  }
  if (state.empty() && !trace.file_is_object) state = "not found";
  return state;
}

std::string sign_in_failure_text(const SwitchboardError& error, const SettingsResult& settings) {
  return error_message(Failure::from(error).with_context("could not sign in to the switchboard"),
                       token_advice(settings));
}

std::string missing_address_advice(const SettingsTrace& trace) {
  return "set OSTREL_URL in the editor's env, add --url ADDRESS to its args, or put \"url\" in "
         "the settings file; the settings file read was " +
         file_named(trace) + " (OSTREL_CONFIG or --config names another)";
}

std::string missing_token_advice(const SettingsTrace& trace) {
  return "set OSTREL_TOKEN, or save \"person_token\" in the settings file (ostrel-acp --setup "
         "writes it); the settings file read was " +
         file_named(trace);
}

std::string bad_address_advice() {
  return "give the switchboard's address alone, with its scheme: https://switchboard.example";
}

std::string bad_token_advice() {
  return "the token is not a token: check what OSTREL_TOKEN or \"person_token\" holds (a whole "
         "file pasted in, a line break)";
}

std::string connection_advice(std::string_view cause) {
  if (has(cause, "wants credentials")) {
    return "the proxy wants a user and password: put them in the variable's address, "
           "http://user:password@host:port, percent-encoding @, : and % in them";
  }
  if (has(cause, "refused the credentials")) {
    return "the user or password in the proxy variable is wrong (or not percent-encoded)";
  }
  if (has(cause, "refused the tunnel")) {
    return "the proxy does not let traffic out to the switchboard's address or port: ask whoever "
           "runs it to allow it, or reach the switchboard directly with NO_PROXY";
  }
  if (has(cause, "could not reach the proxy")) {
    return "the proxy named in the variable does not answer: check it (host, port, http:// or "
           "https://), or add the switchboard to NO_PROXY if it should be reached directly";
  }
  if (has(cause, "TLS with the proxy")) {
    return "the https:// proxy's certificate is not trusted or names another host: check the "
           "proxy's name in the variable, or use its http:// address";
  }
  if (has(cause, "closed the connection")) {
    return "the proxy dropped the connection without answering: check that the variable names "
           "an HTTP proxy (an https:// proxy needs https://)";
  }
  if (has(cause, "cannot be used: give an http://")) {
    return "only HTTP proxies are supported: set an http:// or https:// proxy, or unset the "
           "variable";
  }
  if (has(cause, "is not a proxy address")) {
    return "the proxy variable holds something other than a proxy address (a stray space, a port "
           "out of range): correct it or unset it";
  }
  return "nothing answers at the address: check it (scheme, host, port), and that the switchboard "
         "is up and reachable from this machine";
}

std::string tls_advice(std::string_view cause, std::string_view trust) {
  if (has(cause, "hostname mismatch") || has(cause, "IP address mismatch")) {
    return "the certificate names another host: use the name the switchboard's certificate "
           "carries in the address";
  }
  if (has(cause, "certificate has expired") || has(cause, "not yet valid")) {
    return "the switchboard's certificate is out of date (or this machine's clock is wrong): tell "
           "whoever runs the switchboard";
  }
  const std::string judged = "the certificate was judged by " + std::string(trust);
  if (has(trust, "built-in")) {
    return judged +
           ", as no system store was found: point SSL_CERT_FILE at a file holding your "
           "organisation's certificate authority";
  }
  if (has(trust, "Windows")) {
    return judged +
           ": have your organisation's certificate authority installed in Windows' "
           "trusted roots";
  }
  return judged +
         ": add your organisation's certificate authority to the system store, or point "
         "SSL_CERT_FILE at a file holding it";
}

std::string refused_token_advice(const SettingsTrace& trace) {
  if (trace.token_source == SettingSource::Input) {
    return "the switchboard refused this token: check that you copied the whole person token, "
           "and that it is yours and current";
  }
  if (trace.token_source == SettingSource::File) {
    return "the token saved in " + trace.file_path +
           " was refused: save a new one there as \"person_token\" (ostrel-acp --setup does it); "
           "running chats take it with their next prompt";
  }
  return "the token in OSTREL_TOKEN is wrong, expired or revoked: get a new person token, put it "
         "in the editor's env, and restart the agent";
}

std::string not_a_person_advice() {
  return "the token belongs to something other than a person (an agent or a runner, say): use "
         "your own person token";
}

std::string status_advice() {
  return "something answers, but not a switchboard at that address: check the address, without "
         "any path after the host";
}

std::string stream_advice(std::string_view cause) {
  if (has(cause, "declined")) {
    return "the event stream (a WebSocket on /v1/stream) was refused: a proxy or firewall "
           "between you and the switchboard may block WebSocket upgrades; ask for them to be "
           "allowed";
  }
  return connection_advice(cause);
}

std::string no_hello_advice() {
  return "the stream opened, but the switchboard did not greet it " + within_step_limit() +
         ": a proxy may hold WebSocket traffic back, or the switchboard is overloaded";
}

std::string timed_out_advice() {
  return "nothing answered " + within_step_limit() +
         ": something on the way drops the traffic (a firewall, a VPN that is down, a wrong "
         "address or port); check the address, and whether this network needs a proxy "
         "(HTTPS_PROXY)";
}

}  // namespace ostrel
