// The switchboard's REST vocabulary as values: what its calls send and what their answers say.
// Answers are read leniently: a member that is absent or of another type counts as absent.
#pragma once

#include "sdk/text/json_text.hpp"

#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// An actor of the organisation.
struct DirectoryEntry {
  std::string id;
  std::string handle;
  std::string name;
  std::optional<std::string> runner;
  bool is_agent = false;

  bool operator==(const DirectoryEntry&) const = default;
};

// An actor object as an entry; nothing unless id, handle and name are strings.
std::optional<DirectoryEntry> parse_entry(const Json& actor);

struct Person {
  std::optional<std::string> handle;
  std::optional<std::string> name;
};

// Who the token speaks for; no person when it is not a person's.
struct Me {
  std::optional<Person> person;
};
Me read_me(const Json& answer);

// The listing's actors that are valid entries, in the listing's order.
std::vector<DirectoryEntry> read_directory(const Json& answer);

struct Runner {
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<bool> here;
  std::optional<std::string> last_seen_at;
};
std::vector<Runner> read_runners(const Json& answer);

// A message to post; its idempotency key makes a repeated post harmless.
struct NewMessage {
  std::string idempotency_key;
  std::string text;
  std::vector<std::string> to;  // actor ids

  bool operator==(const NewMessage&) const = default;
};
Json message_body(const NewMessage& message);

// The task a posted message opened: the first one its answer names.
std::optional<std::string> opened_task(const Json& answer);

}  // namespace ostrel
