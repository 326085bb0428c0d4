/*
 * Handles requests under /_sim/ by changing or reading the Simulation passed in. answer_control
 * answers the log and streams requests itself and looks up the others in post_handlers by the name
 * after the prefix. A handler reads its fields mostly through the *_field helpers, which give
 * either a value or the message for a 400 reply. Handlers check what they read before they touch
 * the simulation, so a request refused with 400 leaves it unchanged. They rely on getting a JSON
 * object, which answer_control makes sure of.
 */
#include "tools/switchboard-sim/control_api.hpp"

#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <string>

#include "tools/switchboard-sim/simulation.hpp"
#include "tools/switchboard-sim/tasks.hpp"

namespace ostrel::sim {
namespace {

template <class T>
using Field = std::expected<T, std::string>;

HttpReply ok(Json body = Json::object()) { return json_reply(200, body); }

HttpReply bad(std::string_view message) { return error_reply(400, message); }

// Returns a pointer into body, valid only while body lives, or null when the key is absent. A key
// present with a JSON null is not absent: the typed helpers below then refuse it instead of using
// their fallback.
const Json* member(const Json& body, const char* key) {
  const auto found = body.find(key);
  return found == body.end() ? nullptr : &*found;
}

// Without a fallback the field is required, and a missing one gets the same message as one of the
// wrong type.
Field<std::string> text_field(const Json& body, const char* key,
                              std::optional<std::string> fallback = std::nullopt) {
  const Json* value = member(body, key);
  if (value == nullptr && fallback) return *fallback;
  if (value == nullptr || !value->is_string()) {
    return std::unexpected(std::string("\"") + key + "\" must be a string");
  }
  return value->get<std::string>();
}

Field<std::uint64_t> count_field(const Json& body, const char* key, std::uint64_t fallback,
                                 std::uint64_t most = std::numeric_limits<std::uint64_t>::max()) {
  const Json* value = member(body, key);
  if (value == nullptr) return fallback;
  // Parsed text holds whole numbers as unsigned, values built in C++ as signed.
  const bool whole = value->is_number_unsigned() ||
                     (value->is_number_integer() && value->get<std::int64_t>() >= 0);
  // A fraction such as 2.5 or a negative number fails the first test, which also keeps get from
  // converting it. With most at 999, 1000 is refused and the message names the limit; a limit the
  // caller did not set is left out of it.
  if (!whole || value->get<std::uint64_t>() > most) {
    const bool bounded = most != std::numeric_limits<std::uint64_t>::max();
    return std::unexpected(std::string("\"") + key + "\" must be a whole number" +
                           (bounded ? " up to " + std::to_string(most) : ""));
  }
  return value->get<std::uint64_t>();
}

Field<bool> flag_field(const Json& body, const char* key, bool fallback) {
  const Json* value = member(body, key);
  if (value == nullptr) return fallback;
  if (!value->is_boolean())
    return std::unexpected(std::string("\"") + key + "\" must be true or false");
  return value->get<bool>();
}

// "body" (any JSON, written compactly) or "raw_body" (text as is), into the reply.
Field<void> payload_field(const Json& body, HttpReply& reply) {
  // "body" wins when both are given. With neither, the reply keeps the body it came with, such as
  // the 401 text that refuse_upgrades starts from.
  if (const Json* json = member(body, "body")) {
    reply.body = compact_text(*json);
  } else if (const Json* raw = member(body, "raw_body")) {
    if (!raw->is_string()) return std::unexpected("\"raw_body\" must be a string");
    reply.body = raw->get<std::string>();
    reply.content_type = "text/plain; charset=utf-8";
  }
  // Comes after the body, so a given type replaces the text/plain that "raw_body" sets.
  if (const Json* type = member(body, "content_type")) {
    if (!type->is_string() ||
        !is_safe_header("content-type", type->get_ref<const std::string&>())) {
      return std::unexpected("\"content_type\" must be a header value");
    }
    reply.content_type = type->get<std::string>();
  }
  return {};
}

// An object with a string "id": an actor or a runner.
Field<Json> identified_object(const Json& body, const char* key) {
  const Json* value = member(body, key);
  // value() throws on anything but an object, so that test comes first. A missing "id" turns into
  // null and fails is_string like a wrong type.
  if (value == nullptr || !value->is_object() || !value->value("id", Json()).is_string()) {
    return std::unexpected(std::string("\"") + key + "\" must be an object with a string \"id\"");
  }
  return *value;
}

HttpReply queue_response(Simulation& sim, const Json& body) {
  auto method = text_field(body, "method");
  auto path = text_field(body, "path");
  // The upper bound is checked here and the lower one below, where both failures get one message:
  // 99 and 1000 are refused alike.
  auto status = count_field(body, "status", 200, 999);
  auto delay = count_field(body, "delay_ms", 0);
  auto times = count_field(body, "times", 1);
  if (!method) return bad(method.error());
  if (!path) return bad(path.error());
  if (!status || *status < 100) return bad("\"status\" must be a status code from 100 to 999");
  if (!delay) return bad(delay.error());
  if (!times || *times == 0) return bad("\"times\" must be a whole number from 1");

  HttpReply reply;
  reply.status = static_cast<unsigned>(*status);
  reply.delay = std::chrono::milliseconds(*delay);
  if (auto payload = payload_field(body, reply); !payload) return bad(payload.error());
  // A named copy, because items() refers to the object it iterates over and the loop needs it
  // alive. Absent headers become an empty object and add nothing.
  const Json headers = body.value("headers", Json::object());
  if (!headers.is_object()) return bad("\"headers\" must be an object of strings");
  for (const auto& [name, value] : headers.items()) {
    if (!value.is_string() || !is_safe_header(name, value.get_ref<const std::string&>())) {
      return bad("\"headers\" must map header names to values without line breaks");
    }
    reply.headers.emplace_back(name, value.get<std::string>());
  }
  sim.queued.add(std::move(*method), split_target(*path).first, std::move(reply), *times);
  return ok();
}

HttpReply push(Simulation& sim, const Json& body) {
  // Counts the keys present: "frame" together with "text" gives 2 and is refused, and so is none
  // at all.
  const int given = static_cast<int>(body.contains("frame")) + body.contains("text") +
                    body.contains("binary") + body.contains("ping");
  if (given != 1) return bad("give exactly one of \"frame\", \"text\", \"binary\", \"ping\"");

  if (const Json* frame = member(body, "frame")) {
    auto keep_seq = flag_field(body, "keep_seq", false);
    if (!keep_seq) return bad(keep_seq.error());
    if (*keep_seq) {
      // Goes out as given, through send rather than publish; "times" is not read here and the
      // reply has no seq.
      sim.streams.send(Outgoing(std::make_shared<const std::string>(compact_text(*frame))));
      return ok();
    }
    if (!frame->is_object()) return bad("\"frame\" must be an object, or set \"keep_seq\"");
    if (frame->contains("seq")) return bad("a frame with its own \"seq\" needs \"keep_seq\"");
    // "times" publishes the same frame that often, each with a seq of its own (floods).
    auto times = count_field(body, "times", 1);
    if (!times) return bad(times.error());
    // Ends up as the seq of the last copy: the reply to "times" 3 names the third one. With
    // "times" 0 nothing is published and the reply says 0.
    std::int64_t seq = 0;
    for (std::uint64_t i = 0; i < *times; ++i) seq = sim.streams.publish(*frame);
    return ok({{"seq", seq}});
  }

  // The count above leaves exactly one key, so what is neither text nor binary must be ping.
  const char* key = body.contains("text") ? "text" : body.contains("binary") ? "binary" : "ping";
  auto payload = text_field(body, key);
  if (!payload) return bad(payload.error());
  // WebSocket control frames carry at most 125 bytes of payload. The size counts UTF-8 bytes, not
  // characters.
  if (std::string_view(key) == "ping" && payload->size() > max_ping_payload) {
    return bad("a ping payload holds at most 125 bytes");
  }
  const auto kind = std::string_view(key) == "text"     ? Outgoing::Kind::text
                    : std::string_view(key) == "binary" ? Outgoing::Kind::binary
                                                        : Outgoing::Kind::ping;
  sim.streams.send(Outgoing(std::make_shared<const std::string>(std::move(*payload)), kind));
  return ok();
}

HttpReply close_streams(Simulation& sim, const Json& body) {
  auto code = count_field(body, "code", 1000, std::numeric_limits<std::uint16_t>::max());
  auto reason = text_field(body, "reason", "");
  if (!code) return bad(code.error());
  if (!reason) return bad(reason.error());
  // A close frame's payload of at most 125 bytes starts with the 2-byte code, which leaves 123 for
  // the reason.
  if (reason->size() > max_close_reason) {
    return bad("a close reason holds at most 123 bytes");
  }
  const auto closed =
      sim.streams.end_all(Outgoing(std::make_shared<const std::string>(*reason),
                                   Outgoing::Kind::close, static_cast<std::uint16_t>(*code)));
  return ok({{"streams", closed}});
}

HttpReply refuse_upgrades(Simulation& sim, const Json& body) {
  auto times = count_field(body, "times", 1);
  if (!times) return bad(times.error());
  // The answer when the request brings no payload; payload_field changes it only where the request
  // says so.
  HttpReply reply = error_reply(401, "unknown token");
  if (auto payload = payload_field(body, reply); !payload) return bad(payload.error());
  sim.refusal = {*times, std::move(reply)};
  return ok();
}

HttpReply set_hello(Simulation& sim, const Json& body) {
  auto mode = text_field(body, "mode", "normal");
  auto delay = count_field(body, "delay_ms", 0);
  if (!delay) return bad(delay.error());
  HelloSettings hello;
  hello.delay = std::chrono::milliseconds(*delay);
  // mode is an expected, and one that holds an error equals none of these texts, so a value of the
  // wrong type ends in the last branch.
  if (mode == "normal") {
    hello.mode = HelloSettings::Mode::normal;
  } else if (mode == "omit") {
    hello.mode = HelloSettings::Mode::omit;
  } else if (mode == "delay") {
    hello.mode = HelloSettings::Mode::delay;
  } else {
    return bad("\"mode\" must be \"normal\", \"omit\" or \"delay\"");
  }
  sim.hello = hello;
  return ok();
}

HttpReply set_tokens(Simulation& sim, const Json& body) {
  const Json accept = body.value("accept", Json());
  if (!accept.is_array()) return bad("\"accept\" must be an array of strings");
  // Filled apart from sim.tokens, so that a bad entry halfway through keeps the old set. An empty
  // array is accepted and leaves no tokens.
  std::set<std::string, std::less<>> tokens;
  for (const auto& token : accept) {
    if (!token.is_string()) return bad("\"accept\" must be an array of strings");
    tokens.insert(token.get<std::string>());
  }
  sim.tokens = std::move(tokens);
  return ok();
}

HttpReply upsert_actor(Simulation& sim, const Json& body) {
  auto actor = identified_object(body, "actor");
  auto announce = flag_field(body, "announce", false);
  if (!actor) return bad(actor.error());
  if (!announce) return bad(announce.error());
  // Stored before it is announced, so a client that asks about the actor on seeing actor.changed
  // finds the new state.
  sim.org.upsert_actor(*actor);
  if (!*announce) return ok();
  return ok({{"seq", sim.streams.publish({{"kind", "actor.changed"}, {"body", *actor}})}});
}

HttpReply upsert_runner(Simulation& sim, const Json& body) {
  auto runner = identified_object(body, "runner");
  if (!runner) return bad(runner.error());
  sim.org.upsert_runner(std::move(*runner));
  // Has to follow the upsert to see the runner just stored.
  start_waiting_tasks(sim);
  return ok();
}

HttpReply set_script(Simulation& sim, const Json& body) {
  // Starts from the defaults, not from the script in force, so a field left out goes back to its
  // default.
  ScriptSettings script;
  // Presence matters: "deltas" 0 means a task without deltas, while leaving it out gives the
  // friendly answer.
  if (member(body, "deltas") != nullptr) {
    auto deltas = count_field(body, "deltas", 0);
    if (!deltas) return bad(deltas.error());
    script.deltas = *deltas;
  }
  if (member(body, "frame_delay_ms") != nullptr) {
    auto delay = count_field(body, "frame_delay_ms", 0);
    if (!delay) return bad(delay.error());
    script.frame_delay = std::chrono::milliseconds(*delay);
  }
  if (member(body, "final_text") != nullptr) {
    auto final_text = text_field(body, "final_text");
    if (!final_text) return bad(final_text.error());
    script.final_text = std::move(*final_text);
  }
  auto delta_text = text_field(body, "delta_text", script.delta_text);
  auto steps = flag_field(body, "steps", script.steps);
  auto failed = flag_field(body, "failed", script.failed);
  auto stop_mode = text_field(body, "stop_mode", "close");
  if (!delta_text) return bad(delta_text.error());
  if (!steps) return bad(steps.error());
  if (!failed) return bad(failed.error());
  // An error in stop_mode differs from both texts and is caught here too, so the dereference below
  // has a value.
  if (stop_mode != "close" && stop_mode != "ignore") {
    return bad("\"stop_mode\" must be \"close\" or \"ignore\"");
  }
  script.delta_text = std::move(*delta_text);
  script.steps = *steps;
  script.failed = *failed;
  script.stop_mode = *stop_mode == "ignore" ? StopMode::ignore : StopMode::close;
  sim.script = std::move(script);
  return ok();
}

HttpReply drop_streams(Simulation& sim, const Json&) {
  return ok({{"streams", sim.streams.end_all(Outgoing(nullptr, Outgoing::Kind::drop))}});
}

// Streams that go silent without closing: pings and close frames go unanswered from now on.
HttpReply mute_streams(Simulation& sim, const Json& body) {
  auto invalid_text = flag_field(body, "send_invalid_utf8", false);
  if (!invalid_text) return bad(invalid_text.error());
  // Unlike in the typed helpers, an explicit null counts as absent here.
  const Json close = body.value("send_close", Json());
  if (!close.is_null()) {
    if (!close.is_object() || *invalid_text) {
      return bad("\"send_close\" must be an object, and goes without \"send_invalid_utf8\"");
    }
    auto code = count_field(close, "code", 1000, std::numeric_limits<std::uint16_t>::max());
    auto reason = text_field(close, "reason", "");
    if (!code || *code == 0) return bad("\"code\" must be a whole number from 1 to 65535");
    if (!reason) return bad(reason.error());
    if (reason->size() > max_close_reason) return bad("a close reason holds at most 123 bytes");
    const Outgoing last(std::make_shared<const std::string>(*reason), Outgoing::Kind::mute,
                        static_cast<std::uint16_t>(*code));
    return ok({{"streams", sim.streams.end_all(last)}});
  }
  // Bytes that are not UTF-8, which a client must refuse as a text message.
  auto last = std::make_shared<const std::string>(*invalid_text ? "\xff\xfe" : "");
  return ok({{"streams", sim.streams.end_all(Outgoing(std::move(last), Outgoing::Kind::mute))}});
}

HttpReply reset(Simulation& sim, const Json&) {
  sim.reset();
  return ok();
}

using Handler = HttpReply (*)(Simulation&, const Json&);

// The keys are string_views of literals, which live as long as the program. A new command needs
// the Handler signature and an entry here.
const std::map<std::string_view, Handler> post_handlers{
    {"queue", queue_response},  {"push", push},         {"drop", drop_streams},
    {"close", close_streams},   {"mute", mute_streams}, {"refuse-upgrade", refuse_upgrades},
    {"hello", set_hello},       {"tokens", set_tokens}, {"actors", upsert_actor},
    {"runners", upsert_runner}, {"script", set_script}, {"reset", reset},
};

}  // namespace

// The name in path is compared whole, so path must come without a query string.
HttpReply answer_control(Simulation& sim, std::string_view method, std::string_view path,
                         const Json& request_body) {
  constexpr std::string_view prefix = "/_sim/";
  if (!path.starts_with(prefix)) return error_reply(404, "not found");
  const std::string_view name = path.substr(prefix.size());
  if (method == "GET" && name == "log") return ok(sim.log.to_json());
  if (method == "DELETE" && name == "log") {
    sim.log.clear();
    return ok();
  }
  if (method == "GET" && name == "streams") {
    return ok({{"open", sim.streams.open_count()},
               {"upgrades", sim.upgrades},
               {"sending", sim.streams.delivery_count(Delivery::sending)},
               {"held_back", sim.streams.delivery_count(Delivery::held_back)},
               {"playing", sim.tasks.playing()}});
  }
  const auto handler = post_handlers.find(name);
  // A known name with the wrong method gets 404 as well.
  if (method != "POST" || handler == post_handlers.end()) return error_reply(404, "not found");
  // No body means all defaults: a bare POST to /_sim/close closes the streams with code 1000.
  if (request_body.is_null()) return handler->second(sim, Json::object());
  if (!request_body.is_object()) return bad("the body must be a JSON object");
  return handler->second(sim, request_body);
}

}  // namespace ostrel::sim
