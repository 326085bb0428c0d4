/*
 * Pins down how Directory orders and finds its entries: sorted by handle, unique by id, and found
 * by either one.
 */
#include "agent/directory.hpp"
#include "tests/unit/agent/directory_entries.hpp"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using test::agent;

// Joins handle and id, so that entries sharing a handle stay distinguishable, such as "bob/1" and
// "bob/4".
std::vector<std::string> handles(const std::vector<DirectoryEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.handle + "/" + e.id);
  return out;
}

TEST(Directory, KeepsHandleByteOrderStableAndReplacesById) {
  Directory directory;
  for (auto entry : {agent("1", "bob"), agent("2", "Bob"), agent("3", "bo"), agent("4", "bob"),
                     agent("5", "alice")}) {
    directory.upsert_entry(entry);
  }
  // Bytes decide: "B" (0x42) sorts before "a" (0x61), and "bo" before the longer "bob".
  EXPECT_EQ(handles(directory.agents()),
            (std::vector<std::string>{"Bob/2", "alice/5", "bo/3", "bob/1", "bob/4"}));
  // A known id with a new handle moves; equal handles keep the order they were added in.
  directory.upsert_entry(agent("1", "zed"));
  directory.upsert_entry(agent("6", "bob"));
  EXPECT_EQ(handles(directory.agents()),
            (std::vector<std::string>{"Bob/2", "alice/5", "bo/3", "bob/4", "bob/6", "zed/1"}));
}

TEST(Directory, FindsByHandleOrIdAndListsOnlyAgents) {
  Directory directory;
  directory.upsert_entry(agent("a-1", "scribe"));
  directory.upsert_entry({"p-1", "ada", "Ada", std::nullopt, false});
  EXPECT_EQ(directory.find_entry("scribe")->id, "a-1");
  EXPECT_EQ(directory.find_entry("a-1")->handle, "scribe");
  EXPECT_EQ(directory.find_entry("ada")->id, "p-1");  // any kind matches
  // Lookup is exact: neither a leading "@" nor a different letter case matches.
  EXPECT_FALSE(directory.find_entry("@scribe"));
  EXPECT_FALSE(directory.find_entry("Scribe"));
  // Ada was found above but is not listed, since agents() leaves out other kinds.
  EXPECT_EQ(handles(directory.agents()), (std::vector<std::string>{"scribe/a-1"}));
}

}  // namespace
}  // namespace ostrel
