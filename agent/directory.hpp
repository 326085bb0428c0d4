// The organisation's actors, kept in handle order. Shared by the main task and the event
// stream task: every operation takes the one mutex for its own duration and hands out copies.
#pragma once

#include "sdk/switchboard/switchboard_types.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

class Directory {
 public:
  // Replaces every entry with the same id, then keeps the list stably sorted by handle bytes.
  void upsert_entry(DirectoryEntry entry);
  // Each of a listing's entries, in order.
  void upsert_entries(std::vector<DirectoryEntry> entries);
  // The first entry whose handle or id equals `text`, byte for byte.
  std::optional<DirectoryEntry> find_entry(const std::string& text) const;
  // The agents, in directory order.
  std::vector<DirectoryEntry> agents() const;

 private:
  mutable std::mutex mutex_;
  std::vector<DirectoryEntry> entries_;
};

}  // namespace ostrel
