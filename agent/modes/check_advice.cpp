#include "agent/modes/check_advice.hpp"

#include "agent/modes/check_steps.hpp"

#include <algorithm>
#include <cctype>

namespace ostrel {
namespace {

using Net = NetFailureKind;

std::string file_named(const SettingsTrace& trace) {
  const std::string state = settings_file_state(trace);
  return trace.file_path + (state.empty() ? "" : " (" + state + ")");
}

// The same server under the other scheme, as a person would type it.
std::string with_scheme(const ServerUrl& target, bool tls) {
  return std::string(tls ? "https://" : "http://") + target.authority();
}

bool is_html(std::string_view content_type) {
  std::string lower(content_type);
  std::ranges::transform(lower, lower.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.starts_with("text/html") || lower.starts_with("application/xhtml");
}

// A Location names the path it was asked for: the switchboard's new address is what comes
// before it.
std::string moved_address(std::string location) {
  if (const auto at = location.find("/v1/"); at != std::string::npos) location.resize(at);
  return location;
}

std::string untrusted_advice(const Trust& trust) {
  const std::string judged = "the certificate was judged by " + trust.described;
  switch (trust.kind) {
    case Trust::Kind::BuiltInRoots:
      return judged +
             ", as no system store was found: point SSL_CERT_FILE at a file holding your "
             "organisation's certificate authority";
    case Trust::Kind::Windows:
      return judged +
             ": have your organisation's certificate authority installed in Windows' trusted "
             "roots";
    case Trust::Kind::SystemFiles:
      break;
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

Diagnosis status_diagnosis(const SwitchboardError& error) {
  const std::string status = std::to_string(error.status);
  if (error.status >= 300 && error.status <= 399 && error.location) {
    return {"the address answered " + status + ", moved to " + *error.location,
            "the switchboard moved: use " + moved_address(*error.location) + " as its address"};
  }
  if (error.status == 429) {
    const std::string when = error.retry_after && !error.retry_after->empty()
                                 ? "when it asks (retry-after: " + *error.retry_after + ")"
                                 : "in a minute";
    return {"the switchboard asks to slow down (429 Too Many Requests)",
            "too many requests came from here: try again " + when +
                "; if it goes on, tell whoever runs the switchboard"};
  }
  if (error.status >= 500) {
    return {"the switchboard answered a server error (" + status + ")",
            "the switchboard has a fault of its own: try again later, or tell whoever runs it"};
  }
  return {"the address answered " + status + (error.detail.empty() ? "" : ": " + error.detail),
          "something answers, but not a switchboard at that address: check the address, "
          "without any path after the host"};
}

Diagnosis not_json_diagnosis(const SwitchboardError& error) {
  const std::string type = error.content_type.empty() ? "no content type" : error.content_type;
  if (is_html(error.content_type)) {
    return {"the answer is an HTML page (" + type + "), not the switchboard's JSON",
            "a login portal or single sign-on stands in the way, or the address is not the "
            "switchboard's: open the address in a browser, sign in to the network if it asks, "
            "and check the address"};
  }
  return {"the answer is not the switchboard's JSON (" + type + ")",
          "something answers, but not a switchboard at that address: check the address"};
}

}  // namespace

Diagnosis diagnose_address(const NetFailure& failure) {
  // The address itself is not quoted: it may carry a password.
  return {"the address cannot be used: " + (failure.fact.empty() ? failure.text : failure.fact),
          bad_address_advice()};
}

Diagnosis diagnose(const NetFailure& failure, const ServerUrl& target, const Trust& trust) {
  const std::string server = target.authority();
  const std::string check_address =
      "check the address (scheme, host, port), and that the switchboard is up and reachable "
      "from this machine";
  switch (failure.kind) {
    case Net::BadAddress:
      return diagnose_address(failure);
    case Net::NameNotFound:
      return {"the name " + target.host + " is not known",
              "check the host name in the address (spelling, a VPN that is needed, the name "
              "service)"};
    case Net::Refused:
      return {"nothing listens at " + server + " (the connection was refused)",
              "check the port in the address, and that the switchboard is running"};
    case Net::Unreachable:
      return {"no route to " + target.host,
              "this machine has no way to that host: a VPN that is needed, or a network that is "
              "down"};
    case Net::TimedOut:
      return {failure.text, timed_out_advice()};
    case Net::Reset:
      return {server + " reset the connection",
              "something on the way cut the connection (a firewall, or a network that needs a "
              "proxy: HTTPS_PROXY); " +
                  check_address};
    case Net::ClosedUnanswered:
    case Net::NotHttp: {
      const std::string what = failure.kind == Net::NotHttp
                                   ? "answered with something that is not HTTP"
                                   : "closed the connection without an HTTP answer";
      if (!target.tls) {
        return {server + " " + what,
                "the server " + what + ": if it uses TLS, use " + with_scheme(target, true)};
      }
      return {server + " " + what, check_address};
    }
    case Net::AnswerCut:
      return {failure.text,
              "the connection broke in the middle of an answer: try again; if it keeps "
              "happening, a proxy or firewall on the way may be cutting it"};
    case Net::AnswerTooLarge:
      return {failure.text,
              "something answers, but not a switchboard at that address: check the address"};
    case Net::TlsPlainServer:
      return {server + " does not speak TLS: the handshake got no TLS answer",
              "the server speaks plain HTTP at that address: try " + with_scheme(target, false)};
    case Net::TlsNameMismatch:
      return {"the certificate is for " + (failure.fact.empty() ? "other names" : failure.fact) +
                  ", not " + target.host,
              "use a name the switchboard's certificate carries in the address, or tell whoever "
              "runs the switchboard that its certificate does not name " +
                  target.host};
    case Net::TlsOutOfDate:
      return {"the certificate is out of date",
              "the switchboard's certificate is out of date (or this machine's clock is wrong): "
              "tell whoever runs the switchboard"};
    case Net::TlsUntrusted:
      return {"the certificate is not trusted (" + failure.text + ")", untrusted_advice(trust)};
    case Net::TlsOther:
      return {"the TLS handshake failed (" + failure.text + ")", untrusted_advice(trust)};
    case Net::StreamDeclined:
      return {"the stream's upgrade was declined (" + failure.text + ")",
              "the event stream (a WebSocket on /v1/stream) was refused: a proxy or firewall "
              "between you and the switchboard may block WebSocket upgrades; ask for them to be "
              "allowed"};
    case Net::ProxyBadAddress:
      if (!failure.fact.empty()) {
        return {failure.text + "; it holds " + failure.fact,
                "percent-encode the proxy's user and password: % as %25, @ as %40, : as %3A"};
      }
      return {failure.text,
              "the proxy variable holds something other than a proxy address (a stray space, a "
              "port out of range): correct it or unset it"};
    case Net::ProxyUnsupported:
      return {failure.text,
              "only HTTP proxies are supported: set an http:// or https:// proxy, or unset the "
              "variable"};
    case Net::ProxyUnreachable:
      return {failure.text,
              "the proxy named in the variable does not answer: check it (host, port, http:// or "
              "https://), or add the switchboard to NO_PROXY if it should be reached directly"};
    case Net::ProxyTls:
      return {failure.text,
              "the https:// proxy's certificate is not trusted or names another host: check the "
              "proxy's name in the variable, or use its http:// address"};
    case Net::ProxyClosed:
    case Net::ProxyNotHttp:
      return {failure.text,
              "the proxy dropped the connection without a proxy's answer: check that the "
              "variable names an HTTP proxy (an https:// proxy needs https://)"};
    case Net::ProxyNeedsCredentials:
      return {failure.text,
              "the proxy wants a user and password: put them in the variable's address, "
              "http://user:password@host:port, percent-encoding @, : and % in them"};
    case Net::ProxyRefusedCredentials:
      return {failure.text,
              "the user or password in the proxy variable is wrong (or not percent-encoded)"};
    case Net::ProxyRefusedTunnel:
      return {failure.text,
              "the proxy does not let traffic out to the switchboard's address or port: ask "
              "whoever runs it to allow it, or reach the switchboard directly with NO_PROXY"};
    case Net::Other:
      break;
  }
  return {failure.text, check_address};
}

Diagnosis diagnose(const SwitchboardError& error, const ServerUrl& target,
                   const SettingsTrace& trace) {
  using Kind = SwitchboardError::Kind;
  switch (error.kind) {
    case Kind::Refused:
      return {
          "the switchboard refused the token" + (error.detail.empty() ? "" : ": " + error.detail),
          refused_token_advice(trace)};
    case Kind::Status:
      return status_diagnosis(error);
    case Kind::NotJson:
      return not_json_diagnosis(error);
    case Kind::Transport:
    case Kind::Stream:
      break;
  }
  return diagnose(NetFailure{error.cause, error.detail, error.fact}, target);
}

std::string settings_file_state(const SettingsTrace& trace) {
  std::string state;
  for (const auto& problem : trace.file_problems) {
    if (!state.empty()) state += "; ";
    state += problem;
  }
  if (state.empty() && !trace.file_is_object) state = "not found";
  return state;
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

std::string not_a_person_advice() {
  return "the token belongs to something other than a person (an agent or a runner, say): use "
         "your own person token";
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
