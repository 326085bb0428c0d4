#include "agent/modes/check_findings.hpp"

#include <gtest/gtest.h>

#include <map>

namespace ostrel {
namespace {

using namespace std::chrono_literals;
using Kind = SwitchboardError::Kind;

bool has(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

TracedSettings traced(SettingSource token_source, std::optional<std::string> agent = {}) {
  TracedSettings t;
  t.trace = {.file_path = "/home/ada/.config/ostrel/settings.json",
             .file_origin = SettingsFileOrigin::Variable,
             .file_is_object = true,
             .url_source = SettingSource::Variable,
             .token_source = token_source,
             .agent_source = agent ? std::optional(SettingSource::Flag) : std::nullopt};
  Settings s{.url = "https://sb.example", .token = "tok-123456", .agent = agent};
  if (token_source == SettingSource::File) s.token_file = t.trace.file_path;
  t.settings = s;
  return t;
}

TEST(CheckFindings, SettingsShowSourcesAndTheTokenOnlyByItsLength) {
  const auto result = settings_finding(traced(SettingSource::File, "scribe"), {});
  EXPECT_EQ(result.status, CheckStatus::Ok);
  EXPECT_EQ(result.detail,
            "address https://sb.example (from OSTREL_URL); token of 10 bytes (from the settings "
            "file /home/ada/.config/ostrel/settings.json); default agent scribe (from --agent); "
            "settings file /home/ada/.config/ostrel/settings.json (OSTREL_CONFIG)");
}

TEST(CheckFindings, SettingsFailuresAndWarnings) {
  const auto no_address = [] {
    TracedSettings t;
    t.trace.file_path = ".ostrel.json";
    t.settings = std::unexpected(Failure("no switchboard address: set OSTREL_URL or pass --url"));
    return t;
  };
  const auto no_token = [] {
    TracedSettings t;
    t.trace.file_path = ".ostrel.json";
    t.trace.url_source = SettingSource::Flag;
    t.settings = std::unexpected(Failure("no token: set OSTREL_TOKEN to a person's token"));
    return t;
  };
  const auto with = [](auto change) {
    auto t = traced(SettingSource::Variable);
    change(t);
    return t;
  };
  const struct {
    const char* name;
    TracedSettings settings;
    bool open_file;
    CheckStatus status;
    std::string detail_part, advice_part;
  } cases[] = {
      {"no address", no_address(), false, CheckStatus::Failed,
       "no switchboard address: set OSTREL_URL or pass --url", "OSTREL_URL"},
      {"no token", no_token(), false, CheckStatus::Failed,
       "no token: set OSTREL_TOKEN to a person's token", "person_token"},
      {"address without a scheme", with([](auto& t) { t.settings->url = "sb.example:443"; }), false,
       CheckStatus::Failed, "the address cannot be used: the address's scheme is not http or https",
       "https://switchboard.example"},
      {"address that is no URL", with([](auto& t) { t.settings->url = "https://[sb"; }), false,
       CheckStatus::Failed, "it is not written as a URL, like https://", "alone"},
      {"address with a query", with([](auto& t) { t.settings->url = "https://sb?x=1"; }), false,
       CheckStatus::Failed, "query", "alone"},
      {"token with a line break", with([](auto& t) { t.settings->token = "tok\nen"; }), false,
       CheckStatus::Failed, "not a valid header value", "line break"},
      {"address from a working-directory file, token from elsewhere", with([](auto& t) {
         t.trace.file_path = ".ostrel.json";
         t.trace.file_origin = SettingsFileOrigin::WorkingFolder;
         t.trace.url_source = SettingSource::File;
       }),
       false, CheckStatus::Warning, "the address comes from the .ostrel.json",
       "set OSTREL_URL, or name your own settings file with OSTREL_CONFIG"},
      {"both from a working-directory file", with([](auto& t) {
         t = traced(SettingSource::File);
         t.trace.file_origin = SettingsFileOrigin::WorkingFolder;
         t.trace.url_source = SettingSource::File;
       }),
       false, CheckStatus::Ok, "(the default name, in the working directory)", ""},
      {"address from the person's own file, token from elsewhere", with([](auto& t) {
         t.trace.file_origin = SettingsFileOrigin::PersonFile;
         t.trace.url_source = SettingSource::File;
       }),
       false, CheckStatus::Ok,
       "(your own; no --config, no OSTREL_CONFIG, no .ostrel.json in the working directory)", ""},
      {"token file others can read", traced(SettingSource::File), true, CheckStatus::Warning,
       "others can read the token", "chmod 600 /home/ada/.config/ostrel/settings.json"},
      {"open file, token from the environment", traced(SettingSource::Variable), true,
       CheckStatus::Ok, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = settings_finding(c.settings, {.token_file_open = c.open_file});
    EXPECT_EQ(result.status, c.status);
    EXPECT_TRUE(has(result.detail, c.detail_part)) << result.detail;
    EXPECT_TRUE(has(result.advice, c.advice_part)) << result.advice;
    EXPECT_FALSE(has(result.detail + result.advice, "tok-123456"));
  }
}

// A file that starts with a byte-order mark, and a variable that is not UTF-8, are ignored by
// the editor's run: said in those words, not as something missing.
TEST(CheckFindings, SettingsIgnoredForTheirBytesAreNamedSo) {
  TracedSettings no_token;
  no_token.trace.file_path = "/home/ada/settings.json";
  no_token.trace.url_source = SettingSource::Flag;
  no_token.settings = std::unexpected(Failure("no token: set OSTREL_TOKEN to a person's token"));

  const auto bad_token = settings_finding(no_token, {.not_utf8 = {"OSTREL_TOKEN"}});
  EXPECT_EQ(bad_token.status, CheckStatus::Failed);
  EXPECT_TRUE(bad_token.detail.starts_with("OSTREL_TOKEN is set, but not to UTF-8 text"))
      << bad_token.detail;
  EXPECT_TRUE(has(bad_token.advice, "the token exactly as issued")) << bad_token.advice;

  const auto marked = settings_finding(no_token, {.file_has_byte_order_mark = true});
  EXPECT_EQ(marked.status, CheckStatus::Failed);
  EXPECT_TRUE(has(marked.detail,
                  "/home/ada/settings.json starts with a byte-order mark, so it is "
                  "ignored as a whole"))
      << marked.detail;
  EXPECT_TRUE(has(marked.advice, "without a byte-order mark")) << marked.advice;

  const auto found_elsewhere =
      settings_finding(traced(SettingSource::Variable), {.file_has_byte_order_mark = true});
  EXPECT_EQ(found_elsewhere.status, CheckStatus::Warning);
  EXPECT_TRUE(
      has(found_elsewhere.detail, "it starts with a byte-order mark, so it is ignored as a whole"))
      << found_elsewhere.detail;

  const auto token_from_file =
      settings_finding(traced(SettingSource::File), {.not_utf8 = {"OSTREL_TOKEN"}});
  EXPECT_EQ(token_from_file.status, CheckStatus::Warning);
  EXPECT_TRUE(has(token_from_file.detail,
                  "OSTREL_TOKEN is set, but not to UTF-8 text, so the program ignores it"))
      << token_from_file.detail;
}

TEST(CheckFindings, ListsTheVariablesThatAreNotUtf8) {
  const std::map<std::string, std::string> variables = {
      {"OSTREL_TOKEN", "tok\xff"}, {"OSTREL_URL", "https://sb.example"}, {"OSTREL_AGENT", ""}};
  const Environment environment = [&](const std::string& name) -> std::optional<std::string> {
    const auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
  EXPECT_EQ(variables_not_utf8(environment), std::vector<std::string>{"OSTREL_TOKEN"});
}

TEST(CheckFindings, ProxyRouteSaysWhyAndNeverShowsCredentials) {
  const auto sb = *parse_server_url("https://sb.corp.example", UrlKind::Http);
  const auto local = *parse_server_url("https://127.0.0.1:8443", UrlKind::Http);
  const struct {
    const char* name;
    ServerUrl target;
    std::map<std::string, std::string> environment;
    CheckStatus status;
    std::string detail;
    bool through_proxy = false;
  } cases[] = {
      {"no variable", sb, {}, CheckStatus::Ok, "direct: no proxy variable is set"},
      {"loopback",
       local,
       {{"HTTPS_PROXY", "http://proxy:3128"}},
       CheckStatus::Ok,
       "direct: a loopback address"},
      {"bypass entry",
       sb,
       {{"HTTPS_PROXY", "http://proxy:3128"}, {"NO_PROXY", "localhost,.corp.example"}},
       CheckStatus::Ok,
       "direct: NO_PROXY entry \".corp.example\" matches, so HTTPS_PROXY is not used"},
      {"through a proxy",
       sb,
       {{"https_proxy", "http://ada:p%40ss@proxy:3128"}},
       CheckStatus::Ok,
       "through the proxy proxy:3128 (from https_proxy)",
       true},
      {"unusable proxy",
       sb,
       {{"HTTPS_PROXY", "socks5://ada:p%40ss@proxy:1080"}},
       CheckStatus::Failed,
       "HTTPS_PROXY names a socks5:// proxy, which cannot be used: give an http:// or https:// "
       "proxy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Environment environment = [&](const std::string& name) -> std::optional<std::string> {
      const auto found = c.environment.find(name);
      return found == c.environment.end() ? std::nullopt : std::optional(found->second);
    };
    const auto route = proxy_route(c.target, environment);
    EXPECT_EQ(route.finding.status, c.status);
    EXPECT_EQ(route.finding.detail, c.detail);
    EXPECT_EQ(route.proxy.has_value(), c.through_proxy);
    EXPECT_FALSE(has(route.finding.detail + route.finding.advice, "p%40ss"));
    EXPECT_FALSE(has(route.finding.detail + route.finding.advice, "p@ss"));
  }
}

TEST(CheckFindings, NetworkStepsReportTheirLimitAndTheirCauseByKind) {
  const auto sb = *parse_server_url("https://sb.example", UrlKind::Http);

  const auto late = connection_finding(sb, std::nullopt, std::nullopt, 10s);
  EXPECT_EQ(late.status, CheckStatus::Failed);
  EXPECT_EQ(late.detail, "no connection to sb.example:443 within 10 seconds");
  EXPECT_TRUE(has(late.advice, "firewall"));

  const auto refused = connection_finding(
      sb, std::nullopt,
      std::expected<void, NetFailure>(
          std::unexpected(NetFailure{NetFailureKind::Refused, "Connection refused"})),
      1ms);
  EXPECT_EQ(refused.detail, "nothing listens at sb.example:443 (the connection was refused)");
  EXPECT_TRUE(has(refused.advice, "check the port"));

  const auto unresolved = address_finding(
      sb, std::nullopt,
      std::expected<std::vector<std::string>, NetFailure>(
          std::unexpected(NetFailure{NetFailureKind::NameNotFound, "Host not found"})),
      1ms);
  EXPECT_EQ(unresolved.status, CheckStatus::Failed);
  EXPECT_EQ(unresolved.detail, "the name sb.example is not known");
  EXPECT_TRUE(has(unresolved.advice, "host name"));

  const auto resolved =
      address_finding(sb, std::nullopt, std::vector<std::string>{"192.0.2.7", "2001:db8::7"}, 3ms);
  EXPECT_EQ(resolved.detail, "sb.example resolved to 192.0.2.7, 2001:db8::7 in 3 ms");
}

TEST(CheckFindings, TlsNamesTheTrustAndWarnsBeforeExpiry) {
  const auto sb = *parse_server_url("https://sb.example", UrlKind::Http);
  const auto plain = *parse_server_url("http://sb.example", UrlKind::Http);
  const TlsFacts facts{"TLSv1.3", "CN=sb.example", "CN=Corp CA", "Jan  1 00:00:00 2030 GMT",
                       400LL * 24 * 3600};
  const auto handshake = [](std::expected<TlsFacts, NetFailure> outcome) {
    return Timed<std::expected<TlsFacts, NetFailure>>(std::move(outcome));
  };
  const auto failure = [](NetFailureKind kind, std::string text, std::string fact = {}) {
    return std::unexpected(NetFailure{kind, std::move(text), std::move(fact)});
  };
  using Net = NetFailureKind;
  const struct {
    const char* name;
    ServerUrl target;
    Timed<std::expected<TlsFacts, NetFailure>> outcome;
    Trust trust;
    CheckStatus status;
    std::string detail_part, advice_part;
  } cases[] = {
      {"trusted",
       sb,
       handshake(facts),
       {Trust::Kind::SystemFiles,
        "the system store (file /etc/ssl/cert.pem, folder /etc/ssl/certs)"},
       CheckStatus::Ok,
       "TLSv1.3; certificate for CN=sb.example, issued by CN=Corp CA, expires Jan  1 00:00:00 2030 "
       "GMT; trusted by the system store (file /etc/ssl/cert.pem, folder /etc/ssl/certs); in 42 ms",
       ""},
      {"expiring",
       sb,
       handshake(
           TlsFacts{facts.version, facts.subject, facts.issuer, facts.expires, 3 * 24 * 3600}),
       {Trust::Kind::Windows, "Windows' certificate store"},
       CheckStatus::Warning,
       "expires within 14 days",
       "tell whoever runs"},
      {"plain http",
       plain,
       std::nullopt,
       {},
       CheckStatus::Warning,
       "the token travels in the clear",
       "https://"},
      {"untrusted, system store",
       sb,
       handshake(failure(Net::TlsUntrusted,
                         "certificate verify failed (SSL routines): unable to "
                         "get local issuer certificate")),
       {Trust::Kind::SystemFiles, "the system store (file F, folder D)"},
       CheckStatus::Failed,
       "the certificate is not trusted (certificate verify failed",
       "judged by the system store (file F, folder D): add your organisation's certificate "
       "authority"},
      {"untrusted, built-in roots",
       sb,
       handshake(failure(Net::TlsUntrusted,
                         "certificate verify failed (SSL routines): self-signed certificate")),
       {Trust::Kind::BuiltInRoots, "the built-in public roots"},
       CheckStatus::Failed,
       "self-signed",
       "SSL_CERT_FILE"},
      {"untrusted, Windows",
       sb,
       handshake(failure(Net::TlsUntrusted,
                         "certificate verify failed (SSL routines): unable to "
                         "get local issuer certificate")),
       {Trust::Kind::Windows, "Windows' certificate store"},
       CheckStatus::Failed,
       "unable to get local issuer",
       "Windows' trusted roots"},
      {"wrong name",
       sb,
       handshake(failure(Net::TlsNameMismatch,
                         "certificate verify failed (SSL routines): hostname mismatch",
                         "other.example, 192.0.2.9")),
       {Trust::Kind::Windows, "Windows' certificate store"},
       CheckStatus::Failed,
       "the certificate is for other.example, 192.0.2.9, not sb.example",
       "does not name sb.example"},
      {"a plain server at an https:// address",
       sb,
       handshake(failure(Net::TlsPlainServer, "stream truncated")),
       {Trust::Kind::BuiltInRoots, "the built-in public roots"},
       CheckStatus::Failed,
       "sb.example:443 does not speak TLS",
       "try http://sb.example:443"},
      {"no handshake in time",
       sb,
       std::nullopt,
       {Trust::Kind::BuiltInRoots, "the built-in public roots"},
       CheckStatus::Failed,
       "no TLS handshake with sb.example:443 within 10 seconds",
       "firewall"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = tls_finding(c.target, c.outcome, std::chrono::milliseconds(42), c.trust);
    EXPECT_EQ(result.status, c.status);
    EXPECT_TRUE(has(result.detail, c.detail_part)) << result.detail;
    EXPECT_TRUE(has(result.advice, c.advice_part)) << result.advice;
  }
}

TEST(CheckFindings, SwitchboardAnswers) {
  const auto refused =
      Answer<Me>(std::unexpected(SwitchboardError{.kind = Kind::Refused, .detail = "expired"}));
  const auto not_found =
      Answer<Me>(std::unexpected(SwitchboardError{.kind = Kind::Status, .status = 404}));
  const Json listing = {
      {"actors",
       {{{"id", "a-s"}, {"handle", "scribe"}, {"name", "S"}, {"kind", "agent"}, {"runner", "r-1"}},
        {{"id", "a-p"}, {"handle", "pixel"}, {"name", "P"}, {"kind", "agent"}, {"runner", "r-2"}},
        {{"id", "p-a"}, {"handle", "ada"}, {"name", "Ada"}, {"kind", "person"}}}}};
  const Json runners_answer = {{"runners",
                                {{{"id", "r-1"}, {"name", "desk"}, {"here", true}},
                                 {{"id", "r-2"},
                                  {"name", "attic"},
                                  {"here", false},
                                  {"last_seen_at", "2026-12-01T09:30:00Z"}}}}};

  const auto from_env = sign_in_finding(refused, 5ms, traced(SettingSource::Variable));
  EXPECT_EQ(from_env.detail, "the switchboard refused the token: expired");
  EXPECT_TRUE(has(from_env.advice, "OSTREL_TOKEN"));
  const auto from_file = sign_in_finding(refused, 5ms, traced(SettingSource::File));
  EXPECT_TRUE(has(from_file.advice, "saved in /home/ada/.config/ostrel/settings.json"));
  EXPECT_TRUE(has(sign_in_finding(not_found, 5ms, traced(SettingSource::Variable)).advice,
                  "not a switchboard"));
  EXPECT_EQ(sign_in_finding(Answer<Me>(read_me(Json{{"person", nullptr}})), 5ms,
                            traced(SettingSource::Variable))
                .detail,
            "that token is not a person's; an editor talks to agents as a person");
  EXPECT_EQ(
      sign_in_finding(Answer<Me>(read_me(Json{{"person", {{"handle", "ada"}, {"name", "Ada L"}}}})),
                      5ms, traced(SettingSource::Variable))
          .detail,
      "signed in as @ada (Ada L) in 5 ms");

  // The agents step's listing, and the directory it fills.
  const auto agents_of = [](const Json& answer, const TracedSettings& settings) {
    Directory directory;
    directory.upsert_entries(read_directory(answer));
    return agents_finding(Answer<std::vector<DirectoryEntry>>(read_directory(answer)), directory,
                          settings);
  };
  EXPECT_EQ(agents_of(listing, traced(SettingSource::Variable, "scribe")).detail,
            "2 agents: @pixel, @scribe; the default agent is @scribe");
  const auto missing = agents_of(listing, traced(SettingSource::Variable, "@scribe"));
  EXPECT_EQ(missing.status, CheckStatus::Failed);
  EXPECT_EQ(missing.detail, "no agent here is called @scribe");
  EXPECT_EQ(agents_of(listing, traced(SettingSource::Variable, "ada")).status, CheckStatus::Failed);
  EXPECT_EQ(agents_of(Json{{"actors", Json::array()}}, traced(SettingSource::Variable)).status,
            CheckStatus::Warning);

  Directory directory;
  directory.upsert_entries(read_directory(listing));
  const auto away =
      runners_finding(directory.agents(), Answer<std::vector<Runner>>(read_runners(runners_answer)),
                      traced(SettingSource::Variable));
  EXPECT_EQ(away.status, CheckStatus::Warning);
  EXPECT_EQ(
      away.detail,
      "Waiting for @pixel's runner `attic`, last connected at 2026-12-01T09:30:00Z. Your message "
      "is kept, and answered when the runner returns.");
}

TEST(CheckFindings, StreamTellsAnUpgradeRefusedFromASilentStream) {
  const auto settings = traced(SettingSource::Variable);
  const auto silent = stream_finding({.opened = true}, true, 10s, settings);
  EXPECT_EQ(silent.detail,
            "the switchboard's stream did not open: the stream opened, but no hello arrived within "
            "10 seconds");
  EXPECT_TRUE(has(silent.advice, "did not greet"));
  const auto declined = stream_finding(
      {.failure =
           SwitchboardError{
               .kind = Kind::Stream,
               .detail = "The WebSocket handshake was declined by the remote peer (status 403)",
               .cause = NetFailureKind::StreamDeclined}},
      false, 3ms, settings);
  EXPECT_EQ(declined.status, CheckStatus::Failed);
  EXPECT_TRUE(has(declined.advice, "WebSocket upgrades"));
  const auto refused =
      stream_finding({.failure = SwitchboardError{.kind = Kind::Refused, .detail = "revoked"}},
                     false, 3ms, settings);
  EXPECT_TRUE(has(refused.detail, "the switchboard refused the token: revoked"));
  EXPECT_TRUE(has(refused.advice, "OSTREL_TOKEN"));
  EXPECT_EQ(stream_finding({.opened = true}, false, 7ms, settings).detail,
            "opened, and its hello arrived in 7 ms");
}

}  // namespace
}  // namespace ostrel
