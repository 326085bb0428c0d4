/*
 * Turns parsed answers into plain values, and a message into its request body. Members are checked
 * for type before they are read, so a malformed answer gives empty fields or an empty list instead
 * of an exception. Listings differ in strictness: an actor without its required strings is
 * dropped, while a runner is kept with whatever fields it has.
 */
#include "sdk/switchboard/switchboard_types.hpp"

#include "sdk/text/json_members.hpp"

namespace ostrel {

std::optional<DirectoryEntry> parse_entry(const Json& actor) {
  if (!actor.is_object()) return std::nullopt;
  // Points into actor, so no string is copied until all three required members are known to be
  // present.
  const auto text = [&actor](const char* key) -> const std::string* {
    const auto member = actor.find(key);
    if (member == actor.end() || !member->is_string()) return nullptr;
    return &member->get_ref<const std::string&>();
  };
  const auto* id = text("id");
  const auto* handle = text("handle");
  const auto* name = text("name");
  if (!id || !handle || !name) return std::nullopt;
  DirectoryEntry entry{*id, *handle, *name, std::nullopt, false};
  if (const auto* runner = text("runner")) entry.runner = *runner;
  if (const auto* kind = text("kind")) entry.is_agent = *kind == "agent";
  return entry;
}

Me read_me(const Json& answer) {
  const Json& person = member_or_null(answer, "person");
  // Only an absent or null person gives an empty Me; a value of another wrong type gives a Person
  // with both fields empty.
  if (person.is_null()) return {};
  return Me{Person{string_member(person, "handle"), string_member(person, "name")}};
}

std::vector<DirectoryEntry> read_directory(const Json& answer) {
  std::vector<DirectoryEntry> entries;
  const Json& actors = member_or_null(answer, "actors");
  if (!actors.is_array()) return entries;
  for (const auto& actor : actors) {
    if (auto entry = parse_entry(actor)) entries.push_back(std::move(*entry));
  }
  return entries;
}

std::vector<Runner> read_runners(const Json& answer) {
  std::vector<Runner> runners;
  const Json& listed = member_or_null(answer, "runners");
  if (!listed.is_array()) return runners;
  for (const auto& runner : listed) {
    const Json& here = member_or_null(runner, "here");
    runners.push_back(Runner{string_member(runner, "id"), string_member(runner, "name"),
                             here.is_boolean() ? std::optional(here.get<bool>()) : std::nullopt,
                             string_member(runner, "last_seen_at")});
  }
  return runners;
}

Json message_body(const NewMessage& message) {
  return Json{
      {"idempotency_key", message.idempotency_key}, {"text", message.text}, {"to", message.to}};
}

std::optional<std::string> opened_task(const Json& answer) {
  const Json& opens = member_or_null(member_or_null(answer, "body"), "opens");
  // Must come before opens[0], because indexing a const array out of range is undefined behaviour.
  if (!opens.is_array() || opens.empty()) return std::nullopt;
  return string_member(opens[0], "task");
}

}  // namespace ostrel
