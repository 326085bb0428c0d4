#include "agent/directory.hpp"

#include <algorithm>

namespace ostrel {

std::optional<DirectoryEntry> parse_entry(const Json& actor) {
  if (!actor.is_object()) return std::nullopt;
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

void Directory::upsert_entry(DirectoryEntry entry) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&entry](const DirectoryEntry& e) { return e.id == entry.id; });
  // The list is sorted: inserting after every handle not greater keeps the order stable.
  const auto at = std::upper_bound(
      entries_.begin(), entries_.end(), entry,
      [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.handle < b.handle; });
  entries_.insert(at, std::move(entry));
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
