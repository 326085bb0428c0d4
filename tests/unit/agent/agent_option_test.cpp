/*
 * Checks a chat's agent option from both sides: what config_options offers for a session, and
 * which changes set_agent_option accepts. Both tests use a directory of two agents and one entry
 * that is not an agent, then vary the session's chosen agent and its lock.
 */
#include "agent/session/agent_option.hpp"
#include "agent/directory.hpp"
#include "tests/unit/agent/directory_entries.hpp"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using test::agent;

// Builds one expected option: "a-p", "pixel", "Pixel" gives the value "a-p", the name "@pixel" and
// the description "Pixel".
Json choice(const char* id, const char* handle, const char* name) {
  return Json{{"description", name}, {"name", std::string("@") + handle}, {"value", id}};
}

TEST(ConfigOptions, OffersWhatEachSituationAllows) {
  Directory directory;
  directory.upsert_entry(agent("a-s", "scribe", "Scribe"));
  directory.upsert_entry(agent("a-p", "pixel", "Pixel"));
  // The closing false marks this entry as no agent, so ada must be missing from every list of
  // options below.
  directory.upsert_entry({"p-1", "ada", "Ada", std::nullopt, false});
  const Json placeholder{
      {"description", "This chat has no agent yet"}, {"name", "Pick an agent"}, {"value", "none"}};
  struct Case {
    const char* name;
    Session session;
    const char* current;
    Json options;
  };
  // Scribe was added first, yet pixel is expected first, because agents come sorted by handle. The
  // placeholder is there only while no agent is chosen, and a lock narrows the list to the chat's
  // own agent. When that id belongs to a non-agent, it stays the current value but nothing is
  // offered.
  const Case cases[] = {
      {"no agent", Session{}, "none",
       Json::array(
           {placeholder, choice("a-p", "pixel", "Pixel"), choice("a-s", "scribe", "Scribe")})},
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
  // In turn: the placeholder's own value, the handle of a non-agent, a wrong configId with a valid
  // value, and no configId. They all get the same message.
  for (const Json& params :
       {Json{{"configId", "agent"}, {"value", "none"}},
        Json{{"configId", "agent"}, {"value", "ada"}},
        Json{{"configId", "model"}, {"value", "a-s"}}, Json{{"value", "a-s"}}}) {
    auto refused = set_agent_option(directory, session, params);
    ASSERT_FALSE(refused) << params;
    EXPECT_EQ(refused.error().message(), only);
  }
  EXPECT_FALSE(session.agent);

  // A handle is accepted as the value, but the session stores the id: "scribe" becomes "a-s".
  auto by_handle =
      set_agent_option(directory, session, Json{{"configId", "agent"}, {"value", "scribe"}});
  ASSERT_TRUE(by_handle);
  EXPECT_EQ(session.agent, "a-s");
  EXPECT_EQ((*by_handle)["configOptions"][0]["options"].size(), 2u);  // placeholder gone

  session.agent_locked = true;
  // Setting a locked chat to the agent it already has succeeds; only a change is refused.
  EXPECT_TRUE(set_agent_option(directory, session, Json{{"configId", "agent"}, {"value", "a-s"}}));
  auto locked = set_agent_option(directory, session, Json{{"configId", "agent"}, {"value", "a-p"}});
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().message(),
            "this chat is with @scribe; open a new chat to talk to @pixel");
  EXPECT_EQ(session.agent, "a-s");

  // This chat's agent is not in the directory, so the message falls back to its id, "@a-gone". The
  // requested agent shows as "@pixel" whether it was given by handle, as here, or by id, as above.
  Session orphan{"a-gone", 1, true};
  locked = set_agent_option(directory, orphan, Json{{"configId", "agent"}, {"value", "pixel"}});
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().message(),
            "this chat is with @a-gone; open a new chat to talk to @pixel");
}

}  // namespace
}  // namespace ostrel
