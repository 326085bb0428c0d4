#include "agent/modes/check_findings.hpp"

#include "agent/modes/check_advice.hpp"
#include "agent/turn/waiting_note.hpp"
#include "sdk/proxy/no_proxy.hpp"
#include "sdk/text/header_value.hpp"
#include "sdk/text/json_members.hpp"
#include "sdk/text/utf8.hpp"

#include <algorithm>
#include <ranges>

namespace ostrel {
namespace {

CheckResult result(std::string_view name, CheckStatus status, std::string detail,
                   std::string advice = {}) {
  return CheckResult{std::string(name), status, std::move(detail), std::move(advice)};
}

std::string source_text(SettingSource source, std::string_view flag, std::string_view variable,
                        const SettingsTrace& trace) {
  switch (source) {
    case SettingSource::Flag:
      return std::string(flag);
    case SettingSource::Variable:
      return std::string(variable);
    case SettingSource::File:
      return "the settings file " + trace.file_path;
    case SettingSource::Input:
      return "what was typed in";
  }
  return {};
}

// Which file was read, and why the ones before it in the order were not.
std::string file_text(const SettingsTrace& trace, const SettingsFacts& facts) {
  std::string text = "settings file " + trace.file_path + " (";
  switch (trace.file_origin) {
    case SettingsFileOrigin::ToBeWritten:
      return text + "to be written)";
    case SettingsFileOrigin::Flag:
      text += "--config";
      break;
    case SettingsFileOrigin::Variable:
      text += "OSTREL_CONFIG";
      break;
    case SettingsFileOrigin::WorkingFolder:
      text += "the default name, in the working directory";
      break;
    case SettingsFileOrigin::PersonFile:
      text += "your own; no --config, no OSTREL_CONFIG, no .ostrel.json in the working directory";
      break;
    case SettingsFileOrigin::NotFound:
      text +=
          "the default name, in the working directory; the environment names no folder for "
          "your own";
      break;
  }
  if (facts.file_has_byte_order_mark) {
    return text + "; it starts with a byte-order mark, so it is ignored as a whole)";
  }
  const std::string state = settings_file_state(trace);
  return text + (state.empty() ? ")" : "; " + state + ")");
}

std::string byte_order_mark_text(const SettingsTrace& trace) {
  return "the settings file " + trace.file_path +
         " starts with a byte-order mark, so it is ignored as a whole";
}

constexpr std::string_view byte_order_mark_advice =
    "save the settings file as UTF-8 without a byte-order mark (in Notepad: Save as, with the "
    "encoding UTF-8, not UTF-8 with BOM)";

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

std::string not_utf8_text(const std::vector<std::string>& variables) {
  return joined(variables, ", ") + (variables.size() == 1 ? " is" : " are") +
         " set, but not to UTF-8 text, so the program ignores " +
         (variables.size() == 1 ? "it" : "them");
}

std::string millis(std::chrono::milliseconds took) { return std::to_string(took.count()) + " ms"; }

CheckResult failed(std::string_view name, Diagnosis diagnosis) {
  return result(name, CheckStatus::Failed, std::move(diagnosis.cause), std::move(diagnosis.advice));
}

std::string endpoint(const ServerUrl& url) { return url.host + ":" + url.port; }

Diagnosis call_diagnosis(const SwitchboardError& error, const TracedSettings& traced) {
  // The settings step let only a usable address through.
  const ServerUrl target = parse_server_url(traced.settings->url, UrlKind::Http).value();
  return diagnose(error, target, traced.trace);
}

// The failure of a switchboard call, with the advice for its kind.
CheckResult call_failed(std::string_view name, const SwitchboardError& error,
                        const TracedSettings& traced) {
  return failed(name, call_diagnosis(error, traced));
}

CheckResult timed_out(std::string_view name, std::string what) {
  return result(name, CheckStatus::Failed, std::move(what) + " " + within_step_limit(),
                timed_out_advice());
}

}  // namespace

std::vector<std::string> variables_not_utf8(const Environment& environment) {
  std::vector<std::string> found;
  for (const char* name : {"OSTREL_CONFIG", "OSTREL_URL", "OSTREL_TOKEN", "OSTREL_AGENT"}) {
    const auto value = environment(name);
    if (value && !value->empty() && !is_valid_utf8(*value)) found.emplace_back(name);
  }
  return found;
}

CheckResult settings_finding(const TracedSettings& traced, const SettingsFacts& facts) {
  constexpr std::string_view name = "settings";
  const SettingsTrace& trace = traced.trace;
  if (!traced.settings) {
    std::string text = traced.settings.error().text();
    std::string advice =
        trace.url_source ? missing_token_advice(trace) : missing_address_advice(trace);
    // Said as it is, not as a setting that is missing.
    const std::string variable = trace.url_source ? "OSTREL_TOKEN" : "OSTREL_URL";
    if (std::ranges::find(facts.not_utf8, variable) != facts.not_utf8.end()) {
      text = variable + " is set, but not to UTF-8 text, so the program ignores it (" + text + ")";
      advice = "set " + variable + " to " +
               (trace.url_source ? "the token exactly as issued" : "the switchboard's address") +
               ", as UTF-8 text";
    } else if (facts.file_has_byte_order_mark) {
      text += "; " + byte_order_mark_text(trace);
      advice = byte_order_mark_advice;
    }
    return result(name, CheckStatus::Failed, text, advice);
  }
  const Settings& settings = *traced.settings;
  if (auto usable = check_base_url(settings.url); !usable) {
    return failed(name, diagnose_address(usable.error()));
  }
  if (auto usable = parse_server_url(settings.url, UrlKind::Http); !usable) {
    return failed(name, diagnose_address(usable.error()));
  }
  // --setup checks the way to the switchboard before it asks for the token.
  if (!trace.token_source) {
    return result(name, CheckStatus::Ok,
                  "address " + settings.url + " (from " +
                      source_text(*trace.url_source, "--url", "OSTREL_URL", trace) +
                      "); the token is asked for next");
  }
  if (auto header = bearer_authorization(settings.token); !header) {
    return result(name, CheckStatus::Failed, "the token cannot be sent: " + header.error(),
                  bad_token_advice());
  }

  std::string detail = "address " + settings.url + " (from " +
                       source_text(*trace.url_source, "--url", "OSTREL_URL", trace) +
                       "); token of " + std::to_string(settings.token.size()) + " bytes (from " +
                       source_text(*trace.token_source, "", "OSTREL_TOKEN", trace) + "); ";
  if (settings.agent) {
    detail += "default agent " + *settings.agent + " (from " +
              source_text(*trace.agent_source, "--agent", "OSTREL_AGENT", trace) + "); ";
  } else {
    detail += "no default agent; ";
  }
  detail += file_text(trace, facts);

  if (facts.file_has_byte_order_mark) {
    return result(name, CheckStatus::Warning, detail, std::string(byte_order_mark_advice));
  }
  if (!facts.not_utf8.empty()) {
    return result(name, CheckStatus::Warning, detail + "; " + not_utf8_text(facts.not_utf8),
                  "set each to UTF-8 text, or unset it");
  }

  // A project folder's .ostrel.json must not decide where a token from elsewhere is sent.
  if (trace.file_origin == SettingsFileOrigin::WorkingFolder &&
      trace.url_source == SettingSource::File && trace.token_source != SettingSource::File) {
    return result(name, CheckStatus::Warning,
                  detail +
                      "; the address comes from the .ostrel.json in the working directory, "
                      "the token from elsewhere",
                  "whichever folder the editor starts in decides where your token is sent: set "
                  "OSTREL_URL, or name your own settings file with OSTREL_CONFIG");
  }
  if (!trace.file_problems.empty()) {
    return result(name, CheckStatus::Warning, detail,
                  "mend the settings file " + trace.file_path +
                      ": the program passes over what it cannot use, without a word");
  }
  if (facts.token_file_open && settings.token_file) {
    return result(name, CheckStatus::Warning,
                  detail + "; others can read the token in " + *settings.token_file,
                  "make the file yours alone: chmod 600 " + *settings.token_file);
  }
  return result(name, CheckStatus::Ok, detail);
}

Route proxy_route(const ServerUrl& target, const Environment& environment) {
  constexpr std::string_view name = "proxy";
  // A variable for the other scheme is set, and a person may think it applies.
  std::string unused;
  if (!target.tls) {
    for (const char* variable : {"https_proxy", "HTTPS_PROXY"}) {
      if (unused.empty() && !environment(variable).value_or("").empty()) {
        unused = std::string("; ") + variable + " is set but applies to https:// addresses";
      }
    }
  }
  if (auto setting = choose_proxy(target, environment)) {
    auto proxy = parse_proxy_address(*setting);
    if (!proxy) return {std::nullopt, failed(name, diagnose(proxy.error(), target))};
    auto finding = result(name, CheckStatus::Ok, "through " + proxy->described());
    return {std::move(*proxy), std::move(finding)};
  }
  if (goes_direct(target, "")) {
    return {std::nullopt, result(name, CheckStatus::Ok, "direct: a loopback address" + unused)};
  }
  // Was a proxy set but bypassed? Ask again without the bypass list.
  const Environment without_bypass = [&](const std::string& variable) {
    return variable == "no_proxy" || variable == "NO_PROXY" ? std::nullopt : environment(variable);
  };
  if (auto bypassed = choose_proxy(target, without_bypass)) {
    const std::string list_name =
        environment("no_proxy").value_or("").empty() ? "NO_PROXY" : "no_proxy";
    const std::string list = environment(list_name).value_or("");
    std::string matched;
    for (const auto entry : list | std::views::split(',')) {
      const std::string_view text(entry.begin(), entry.end());
      if (goes_direct(target, text)) {
        matched = std::string(text);
        break;
      }
    }
    return {std::nullopt, result(name, CheckStatus::Ok,
                                 "direct: " + list_name + " entry \"" + matched +
                                     "\" matches, so " + bypassed->variable + " is not used")};
  }
  if (!unused.empty()) {
    return {std::nullopt, result(name, CheckStatus::Ok, "direct" + unused.replace(0, 1, ":"))};
  }
  return {std::nullopt, result(name, CheckStatus::Ok, "direct: no proxy variable is set")};
}

CheckResult address_finding(
    const ServerUrl& target, const std::optional<ProxyAddress>& proxy,
    const Timed<std::expected<std::vector<std::string>, NetFailure>>& resolved,
    std::chrono::milliseconds took) {
  constexpr std::string_view name = "address";
  const std::string host = proxy ? proxy->server.host : target.host;
  const std::string whose = proxy ? "the proxy's host " + host : host;
  if (!resolved) return timed_out(name, whose + " did not resolve");
  if (!*resolved) {
    return failed(name, diagnose(resolved->error(), proxy ? proxy->server : target));
  }
  std::string detail = whose + " resolved to " + joined(**resolved, ", ") + " in " + millis(took);
  if (proxy) detail += "; the proxy resolves " + target.host;
  return result(name, CheckStatus::Ok, detail);
}

CheckResult connection_finding(const ServerUrl& target, const std::optional<ProxyAddress>& proxy,
                               const Timed<std::expected<void, NetFailure>>& connected,
                               std::chrono::milliseconds took) {
  constexpr std::string_view name = "connection";
  if (!connected) {
    return timed_out(name,
                     proxy ? "no tunnel to " + endpoint(target) + " through " + proxy->described()
                           : "no connection to " + endpoint(target));
  }
  if (!*connected) return failed(name, diagnose(connected->error(), target));
  if (proxy) {
    return result(name, CheckStatus::Ok,
                  "tunnel to " + endpoint(target) + " opened through " + proxy->described() +
                      " in " + millis(took));
  }
  return result(name, CheckStatus::Ok, "connected to " + endpoint(target) + " in " + millis(took));
}

CheckResult tls_finding(const ServerUrl& target,
                        const Timed<std::expected<TlsFacts, NetFailure>>& handshake,
                        std::chrono::milliseconds took, const Trust& trust) {
  constexpr std::string_view name = "tls";
  if (!target.tls) {
    return result(name, CheckStatus::Warning,
                  "a plain http:// address: the token travels in the clear",
                  "use the switchboard's https:// address");
  }
  if (!handshake) return timed_out(name, "no TLS handshake with " + endpoint(target));
  if (!*handshake) return failed(name, diagnose(handshake->error(), target, trust));
  const TlsFacts& facts = **handshake;
  std::string detail = facts.version + "; certificate for " + facts.subject + ", issued by " +
                       facts.issuer + ", expires " + facts.expires + "; trusted by " +
                       trust.described + "; in " + millis(took);
  constexpr std::int64_t warning_seconds = 14 * 24 * 60 * 60;
  if (facts.seconds_left < warning_seconds) {
    return result(
        name, CheckStatus::Warning, detail + "; it expires within 14 days",
        "tell whoever runs the switchboard that its certificate expires " + facts.expires);
  }
  return result(name, CheckStatus::Ok, detail);
}

CheckResult sign_in_finding(const Answer<Me>& me, std::chrono::milliseconds took,
                            const TracedSettings& traced) {
  constexpr std::string_view name = "sign-in";
  if (!me) return timed_out(name, "no answer to GET /v1/me");
  if (!*me) return call_failed(name, me->error(), traced);
  const auto& person = (*me)->person;
  if (!person) {
    return result(name, CheckStatus::Failed,
                  "that token is not a person's; an editor talks to agents as a person",
                  not_a_person_advice());
  }
  std::string who = "signed in";
  if (person->handle) who += " as @" + *person->handle;
  if (person->name) who += " (" + *person->name + ")";
  return result(name, CheckStatus::Ok, who + " in " + millis(took));
}

CheckResult agents_finding(const Answer<std::vector<DirectoryEntry>>& listing,
                           const Directory& directory, const TracedSettings& traced) {
  constexpr std::string_view name = "agents";
  if (!listing) return timed_out(name, "no answer to GET /v1/directory");
  if (!*listing) return call_failed(name, listing->error(), traced);
  const auto agents = directory.agents();
  if (agents.empty()) {
    return result(name, CheckStatus::Warning, "this org has no agents yet",
                  "ask whoever runs the switchboard to add the agents you should talk to");
  }
  std::vector<std::string> handles;
  for (const auto& agent : agents) handles.push_back("@" + agent.handle);
  const std::string detail = std::to_string(agents.size()) +
                             (agents.size() == 1 ? " agent: " : " agents: ") +
                             joined(handles, ", ");
  const auto& wanted = traced.settings->agent;
  if (!wanted) return result(name, CheckStatus::Ok, detail);
  // Looked up as a new chat does: the first actor by handle or id, which must be an agent.
  const auto chosen = directory.find_entry(*wanted);
  if (!chosen || !chosen->is_agent) {
    return result(name, CheckStatus::Failed, "no agent here is called " + *wanted,
                  "OSTREL_AGENT, --agent or \"agent\" names no agent of your organisation: use "
                  "a handle listed here, without @, or remove the setting (" +
                      detail + ")");
  }
  return result(name, CheckStatus::Ok, detail + "; the default agent is @" + chosen->handle);
}

CheckResult runners_finding(const std::vector<DirectoryEntry>& agents,
                            const Answer<std::vector<Runner>>& runners,
                            const TracedSettings& traced) {
  constexpr std::string_view name = "runners";
  if (!runners) return timed_out(name, "no answer to GET /v1/runners");
  if (!*runners) return call_failed(name, runners->error(), traced);
  std::vector<std::string> notes;
  for (const auto& agent : agents) {
    if (auto note = waiting_note(agent, **runners)) notes.push_back(std::move(*note));
  }
  if (notes.empty()) return result(name, CheckStatus::Ok, "every agent's runner is here");
  return result(name, CheckStatus::Warning, joined(notes, " "),
                "prompts to these agents wait until their runner is back; whoever runs the runner "
                "can start it");
}

CheckResult stream_finding(const StreamFacts& facts, bool timed_out_first,
                           std::chrono::milliseconds took, const TracedSettings& traced) {
  constexpr std::string_view name = "stream";
  constexpr std::string_view editor_text = "the switchboard's stream did not open";
  if (timed_out_first) {
    const std::string what =
        facts.opened ? "the stream opened, but no hello arrived" : "the stream did not open";
    return result(name, CheckStatus::Failed,
                  std::string(editor_text) + ": " + what + " " + within_step_limit(),
                  facts.opened ? no_hello_advice() : timed_out_advice());
  }
  if (facts.failure) {
    Diagnosis diagnosis = call_diagnosis(*facts.failure, traced);
    return result(name, CheckStatus::Failed, std::string(editor_text) + ": " + diagnosis.cause,
                  std::move(diagnosis.advice));
  }
  return result(name, CheckStatus::Ok, "opened, and its hello arrived in " + millis(took));
}

}  // namespace ostrel
