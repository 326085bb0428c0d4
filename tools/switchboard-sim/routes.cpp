/*
 * Chooses the answer to each request by path and method, in a fixed order of checks. Control calls
 * go first, with no log entry and no token check here. For the rest a queued answer wins over both
 * the token check and the 404 for unknown paths. A stream upgrade passes the log, the attempt
 * count, pending refusals, queued answers, the token check and the resume point before it may
 * start. Handlers work directly on the shared simulation, and the failures found here come back as
 * error replies.
 */
#include "tools/switchboard-sim/routes.hpp"

#include <charconv>
#include <ctime>
#include <string_view>

#include "tools/switchboard-sim/control_api.hpp"
#include "tools/switchboard-sim/simulation.hpp"
#include "tools/switchboard-sim/tasks.hpp"

namespace ostrel::sim {
namespace {

constexpr std::string_view control_prefix = "/_sim/";
constexpr std::string_view api_prefix = "/v1/";
constexpr std::string_view stream_path = "/v1/stream";

bool is_authorised(const Simulation& sim, const HttpRequest& request) {
  constexpr std::string_view scheme = "Bearer ";
  const std::string_view value = header_value(request, "authorization");
  // The scheme is matched exactly, capital and single space included; a missing header gives an
  // empty view, which fails the prefix test.
  return value.starts_with(scheme) && sim.tokens.contains(value.substr(scheme.size()));
}

HttpReply unknown_token() { return error_reply(401, "unknown token"); }

HttpReply not_found() { return error_reply(404, "not found"); }

std::string now_iso() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  // The sample text has the length of the real one, 20 characters, and sizeof adds the terminator
  // that strftime needs room for.
  char text[sizeof "2026-12-01T09:30:00Z"];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// A runner that is here is being seen right now.
Json runners_now(const Organisation& org) {
  // Works on a copy, so the stored runners do not take on the time of the request.
  Json runners = org.runners;
  for (auto& runner : runners) {
    if (runner.value("here", Json()) == true) runner["last_seen_at"] = now_iso();
  }
  return runners;
}

// The task id of "/v1/tasks/{id}/stop", decoded from its one path segment.
std::optional<std::string> stop_target(std::string_view path) {
  constexpr std::string_view prefix = "/v1/tasks/";
  constexpr std::string_view suffix = "/stop";
  if (!path.starts_with(prefix) || !path.ends_with(suffix)) return std::nullopt;
  // Prefix and suffix can share a slash: "/v1/tasks/stop" matches both with 14 characters against
  // 10 + 5. Without this test the length below would wrap round; it also refuses an empty id.
  if (path.size() <= prefix.size() + suffix.size()) return std::nullopt;
  const auto segment = path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
  // Checked before decoding, so an id may still contain a slash written as "%2F".
  if (segment.find('/') != std::string_view::npos) return std::nullopt;
  return percent_decode(segment);
}

// The "after" member of a query: absent, a signed decimal number, or malformed.
std::variant<std::optional<std::int64_t>, HttpReply> resume_point(std::string_view query) {
  while (!query.empty()) {
    const auto end = query.find('&');
    const auto pair = query.substr(0, end);
    // For "x=1&after=7" the first round takes "x=1" and leaves "after=7"; without a further "&"
    // the rest becomes empty and ends the loop.
    query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
    if (!pair.starts_with("after=")) continue;
    const auto digits = pair.substr(6);
    std::int64_t after = 0;
    const auto [last, error] = std::from_chars(digits.data(), digits.data() + digits.size(), after);
    // The whole text must be the number: "12x" stops early, and an empty or overflowing value sets
    // the error. A minus is accepted, a plus is not.
    if (error != std::errc() || last != digits.data() + digits.size() || digits.empty()) {
      return error_reply(400, "\"after\" must be a whole number");
    }
    // The first "after" decides; later ones are not looked at.
    return after;
  }
  return std::nullopt;
}

HttpReply answer_api(Simulation& sim, const HttpRequest& request) {
  const bool get = request.method == "GET";
  const bool post = request.method == "POST";
  if (get && request.path == "/v1/me") return json_reply(200, {{"person", sim.org.person}});
  if (get && request.path == "/v1/directory") return json_reply(200, {{"actors", sim.org.actors}});
  if (get && request.path == "/v1/runners") {
    return json_reply(200, {{"runners", runners_now(sim.org)}});
  }
  if (post && request.path == "/v1/messages") {
    auto body = parse_json_text(request.body);
    if (!body) return error_reply(400, "the body is not JSON");
    return post_message(sim, *body);
  }
  if (post) {
    // A path of another shape or a malformed escape gives no id and falls through to the 404.
    if (auto task_id = stop_target(request.path)) return stop_task(sim, *task_id);
  }
  if (get && request.path == stream_path) {
    return error_reply(426, "the stream needs a WebSocket upgrade");
  }
  return not_found();
}

}  // namespace

HttpReply answer_request(Simulation& sim, const HttpRequest& request) {
  if (request.path.starts_with(control_prefix)) {
    // Stays null when the request has no body.
    Json body;
    if (!request.body.empty()) {
      auto parsed = parse_json_text(request.body);
      if (!parsed) return error_reply(400, "the body is not JSON");
      body = std::move(*parsed);
    }
    return answer_control(sim, request.method, request.path, body);
  }
  const bool api = request.path.starts_with(api_prefix);
  if (api) sim.log.record(request);
  // Taking an answer uses it up, and this happens before the token check, so a request with an
  // unknown token consumes one too.
  if (auto queued = sim.queued.take(request.method, request.path)) return std::move(*queued);
  if (!api) return not_found();
  if (!is_authorised(sim, request)) return unknown_token();
  return answer_api(sim, request);
}

std::variant<StreamStart, HttpReply> answer_upgrade(Simulation& sim, const HttpRequest& request) {
  // Leaves before the log entry below, because answer_request records API requests itself and
  // would log this one twice.
  if (request.path != stream_path || request.method != "GET") return answer_request(sim, request);
  sim.log.record(request);
  ++sim.upgrades;
  if (sim.refusal.times_left > 0) {
    --sim.refusal.times_left;
    // Returned as a copy, since the same reply serves the refusals still to come. Queued answers
    // are left untouched meanwhile.
    return sim.refusal.reply;
  }
  if (auto queued = sim.queued.take(request.method, request.path)) return std::move(*queued);
  if (!is_authorised(sim, request)) return unknown_token();
  auto after = resume_point(request.query);
  if (auto* refusal = std::get_if<HttpReply>(&after)) return std::move(*refusal);
  return StreamStart{std::get<std::optional<std::int64_t>>(after)};
}

}  // namespace ostrel::sim
