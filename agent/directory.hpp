// The organisation's actors, kept in handle order. Shared by the main task and the event
// stream task: every operation takes the one mutex for its own duration and hands out copies.
#pragma once

#include "sdk/text/json_text.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

struct DirectoryEntry {
  std::string id;
  std::string handle;
  std::string name;
  std::optional<std::string> runner;
  bool is_agent = false;

  bool operator==(const DirectoryEntry&) const = default;
};

// An actor object of the switchboard as an entry; nothing unless id, handle and name are strings.
std::optional<DirectoryEntry> parse_entry(const Json& actor);

class Directory {
 public:
  // Replaces every entry with the same id, then keeps the list stably sorted by handle bytes.
  void upsert_entry(DirectoryEntry entry);
  // The first entry whose handle or id equals `text`, byte for byte.
  std::optional<DirectoryEntry> find_entry(const std::string& text) const;
  // The agents, in directory order.
  std::vector<DirectoryEntry> agents() const;

 private:
  mutable std::mutex mutex_;
  std::vector<DirectoryEntry> entries_;
};

}  // namespace ostrel
