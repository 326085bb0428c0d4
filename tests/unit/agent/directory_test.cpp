#include "agent/agent_option.hpp"
#include "agent/directory.hpp"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

DirectoryEntry agent(std::string id, std::string handle, std::string name = "N") {
  return {std::move(id), std::move(handle), std::move(name), std::nullopt, true};
}

std::vector<std::string> handles(const std::vector<DirectoryEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.handle + "/" + e.id);
  return out;
}

TEST(ParseEntry, NeedsStringIdHandleAndName) {
  EXPECT_FALSE(parse_entry(Json{{"id", "a"}, {"handle", "h"}}));
  EXPECT_FALSE(parse_entry(Json{{"id", 1}, {"handle", "h"}, {"name", "n"}}));
  EXPECT_FALSE(parse_entry(Json::array()));
  auto entry = parse_entry(Json{{"id", "a"}, {"handle", "h"}, {"name", "n"}, {"runner", 3}, {"kind", "Agent"}});
  ASSERT_TRUE(entry);
  EXPECT_EQ(*entry, (DirectoryEntry{"a", "h", "n", std::nullopt, false}));
  entry = parse_entry(Json{{"id", "a"}, {"handle", "h"}, {"name", "n"}, {"runner", "r"}, {"kind", "agent"}});
  ASSERT_TRUE(entry);
  EXPECT_EQ(*entry, (DirectoryEntry{"a", "h", "n", "r", true}));
}

TEST(Directory, KeepsHandleByteOrderStableAndReplacesById) {
  Directory directory;
  for (auto entry : {agent("1", "bob"), agent("2", "Bob"), agent("3", "bo"), agent("4", "bob"),
                     agent("5", "alice")}) {
    directory.upsert_entry(entry);
  }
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
  EXPECT_FALSE(directory.find_entry("@scribe"));
  EXPECT_FALSE(directory.find_entry("Scribe"));
  EXPECT_EQ(handles(directory.agents()), (std::vector<std::string>{"scribe/a-1"}));
}

Json choice(const char* id, const char* handle, const char* name) {
  return Json{{"description", name}, {"name", std::string("@") + handle}, {"value", id}};
}

TEST(ConfigOptions, OffersWhatEachSituationAllows) {
  Directory directory;
  directory.upsert_entry(agent("a-s", "scribe", "Scribe"));
  directory.upsert_entry(agent("a-p", "pixel", "Pixel"));
  directory.upsert_entry({"p-1", "ada", "Ada", std::nullopt, false});
  const Json placeholder{{"description", "This chat has no agent yet"}, {"name", "Pick an agent"}, {"value", "none"}};
  struct Case {
    const char* name;
    Session session;
    const char* current;
    Json options;
  };
  const Case cases[] = {
      {"no agent", Session{}, "none",
       Json::array({placeholder, choice("a-p", "pixel", "Pixel"), choice("a-s", "scribe", "Scribe")})},
      {"chosen", Session{"a-s", 0, false}, "a-s",
       Json::array({choice("a-p", "pixel", "Pixel"), choice("a-s", "scribe", "Scribe")})},
      {"locked", Session{"a-s", 1, true}, "a-s", Json::array({choice("a-s", "scribe", "Scribe")})},
      {"locked to a former agent", Session{"p-1", 1, true}, "p-1", Json::array()},
  };
  for (const auto& c : cases) {
    const Json expected = Json::array({Json{{"currentValue", c.current},
                                            {"description", "The Ostrel agent this chat is with"},
                                            {"id", "agent"},
                                            {"name", "Agent"},
                                            {"options", c.options},
                                            {"type", "select"}}});
    EXPECT_EQ(config_options(directory, c.session), expected) << c.name;
  }
}

TEST(SetAgentOption, ChecksInOrderAndRefusesALockedChat) {
  Directory directory;
  directory.upsert_entry(agent("a-s", "scribe", "Scribe"));
  directory.upsert_entry(agent("a-p", "pixel", "Pixel"));
  directory.upsert_entry({"p-1", "ada", "Ada", std::nullopt, false});
  const std::string only = "the only option is `agent`, set to one of this org's agents";
  Session session;
  for (const Json& params : {Json{{"configId", "agent"}, {"value", "none"}},
                             Json{{"configId", "agent"}, {"value", "ada"}},
                             Json{{"configId", "model"}, {"value", "a-s"}},
                             Json{{"value", "a-s"}}}) {
    auto refused = set_agent_option(directory, session, params);
    ASSERT_FALSE(refused) << params;
    EXPECT_EQ(refused.error().message(), only);
  }
  EXPECT_FALSE(session.agent);

  auto by_handle = set_agent_option(directory, session, Json{{"configId", "agent"}, {"value", "scribe"}});
  ASSERT_TRUE(by_handle);
  EXPECT_EQ(session.agent, "a-s");
  EXPECT_EQ((*by_handle)["configOptions"][0]["options"].size(), 2u);  // placeholder gone

  session.agent_locked = true;
  EXPECT_TRUE(set_agent_option(directory, session, Json{{"configId", "agent"}, {"value", "a-s"}}));
  auto locked = set_agent_option(directory, session, Json{{"configId", "agent"}, {"value", "a-p"}});
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().message(), "this chat is with @scribe; open a new chat to talk to @pixel");
  EXPECT_EQ(session.agent, "a-s");

  Session orphan{"a-gone", 1, true};
  locked = set_agent_option(directory, orphan, Json{{"configId", "agent"}, {"value", "pixel"}});
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().message(), "this chat is with @a-gone; open a new chat to talk to @pixel");
}

}  // namespace
}  // namespace ostrel
