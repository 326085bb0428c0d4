/*
 * Keeps a vector of entries sorted by handle behind one mutex: an update removes and reinserts by
 * id, while the readers scan from the front and copy out what matches.
 */
#include "agent/directory.hpp"

#include <algorithm>

namespace ostrel {

void Directory::upsert_entry(DirectoryEntry entry) {
  std::lock_guard lock(mutex_);
  // The old copy goes first, because a changed handle needs a new position and the id would
  // otherwise be listed twice.
  std::erase_if(entries_, [&entry](const DirectoryEntry& e) { return e.id == entry.id; });
  // The list is sorted: inserting after every handle not greater keeps the order stable.
  const auto at = std::upper_bound(
      entries_.begin(), entries_.end(), entry,
      [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.handle < b.handle; });
  entries_.insert(at, std::move(entry));
}

void Directory::upsert_entries(std::vector<DirectoryEntry> entries) {
  // The lock is taken per entry, since upsert_entry locks the non-recursive mutex itself; readers
  // may run between two entries.
  for (auto& entry : entries) upsert_entry(std::move(entry));
}

std::optional<DirectoryEntry> Directory::find_entry(const std::string& text) const {
  std::lock_guard lock(mutex_);
  for (const auto& entry : entries_) {
    if (entry.handle == text || entry.id == text) return entry;
  }
  return std::nullopt;
}

std::vector<DirectoryEntry> Directory::agents() const {
  std::lock_guard lock(mutex_);
  std::vector<DirectoryEntry> out;
  std::copy_if(entries_.begin(), entries_.end(), std::back_inserter(out),
               [](const DirectoryEntry& e) { return e.is_agent; });
  return out;
}

}  // namespace ostrel
