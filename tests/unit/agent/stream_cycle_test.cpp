// The stream task's cycle, one row per story: what it does after each report, with no socket
// and no clock.
#include "agent/stream/stream_cycle.hpp"

#include <gtest/gtest.h>

#include <variant>

namespace ostrel {
namespace {

using Next = StreamStep::Kind;

// An empty refusal stands for a plain drop, and text for a token that was refused. receiver_alive
// starts as true, so a row spells it out only where the receiver is gone.
struct Ended {
  std::optional<std::string> refusal;
  bool receiver_alive = true;
};
struct Paused {
  bool receiver_alive = true;
};
struct Refreshed {
  bool new_token;
};
struct RefusalSent {
  bool delivered = true;
};
using Report = std::variant<Ended, Paused, Refreshed, RefusalSent>;

// Turns a row's data into the matching call on the cycle, one method per report type. The last
// alternative is taken with std::get, so a type added to Report without a branch here would throw
// std::bad_variant_access instead of passing unnoticed.
StreamStep feed(StreamCycle& cycle, const Report& report) {
  if (const auto* ended = std::get_if<Ended>(&report)) {
    return cycle.connection_ended(ended->refusal, ended->receiver_alive);
  }
  if (const auto* paused = std::get_if<Paused>(&report))
    return cycle.paused(paused->receiver_alive);
  if (const auto* refreshed = std::get_if<Refreshed>(&report))
    return cycle.refreshed(refreshed->new_token);
  return cycle.refusal_sent(std::get<RefusalSent>(report).delivered);
}

TEST(StreamCycle, DecidesWhatComesAfterEachConnection) {
  struct Case {
    const char* name;
    bool can_reload;
    std::vector<Report> reports;
    std::vector<Next> steps;  // after each report
  };
  // The same report can lead to different steps, because the cycle remembers what came before.
  // Refreshed{false} gives SendRefusal straight after a refusal, but Pause once that refusal has
  // been delivered; Paused{} gives Open after a drop, but Refresh while waiting for a token.
  // can_reload decides what follows a delivered refusal: false ends the cycle, true starts the
  // wait.
  const Case cases[] = {
      {"a drop: pause a second, then reconnect",
       false,
       {Ended{}, Paused{}},
       {Next::Pause, Next::Open}},
      {"a drop nobody listens to any more: end", false, {Ended{std::nullopt, false}}, {Next::End}},
      {"the receiver goes during the pause: end",
       false,
       {Ended{}, Paused{false}},
       {Next::Pause, Next::End}},
      {"a refusal whose token was already replaced: reconnect at once",
       false,
       {Ended{"revoked"}, Refreshed{true}},
       {Next::Refresh, Next::Open}},
      {"a refusal without a settings file: one refusal, then end",
       false,
       {Ended{"revoked"}, Refreshed{false}, RefusalSent{}},
       {Next::Refresh, Next::SendRefusal, Next::End}},
      {"a refusal nobody receives: end",
       true,
       {Ended{"revoked"}, Refreshed{false}, RefusalSent{false}},
       {Next::Refresh, Next::SendRefusal, Next::End}},
      {"a refusal with a settings file: ask at once, then each second until a new token",
       true,
       {Ended{"revoked"}, Refreshed{false}, RefusalSent{}, Refreshed{false}, Paused{},
        Refreshed{false}, Paused{}, Refreshed{true}},
       {Next::Refresh, Next::SendRefusal, Next::Refresh, Next::Pause, Next::Refresh, Next::Pause,
        Next::Refresh, Next::Open}},
      {"the file already holds a new token when the refusal was sent",
       true,
       {Ended{"revoked"}, Refreshed{false}, RefusalSent{}, Refreshed{true}},
       {Next::Refresh, Next::SendRefusal, Next::Refresh, Next::Open}},
      {"waiting for a token ends when the receiver goes",
       true,
       {Ended{"revoked"}, Refreshed{false}, RefusalSent{}, Refreshed{false}, Paused{false}},
       {Next::Refresh, Next::SendRefusal, Next::Refresh, Next::Pause, Next::End}},
      {"after a new token, a later refusal sends a refusal again",
       true,
       {Ended{"a"}, Refreshed{false}, RefusalSent{}, Refreshed{true}, Ended{"b"}, Refreshed{false}},
       {Next::Refresh, Next::SendRefusal, Next::Refresh, Next::Open, Next::Refresh,
        Next::SendRefusal}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row needs its own cycle, since the state left by one story would change the steps of
    // the next.
    StreamCycle cycle(c.can_reload);
    // The loop below uses one index for both lists, so a row with fewer steps than reports would
    // read past the end.
    ASSERT_EQ(c.reports.size(), c.steps.size());
    for (std::size_t i = 0; i < c.reports.size(); ++i) {
      EXPECT_EQ(feed(cycle, c.reports[i]).kind, c.steps[i]) << "report " << i;
    }
  }
}

TEST(StreamCycle, HandsOverTheRefusalText) {
  StreamCycle cycle(false);
  cycle.connection_ended("token revoked", true);
  // refreshed is told only whether the token is new, so the text in this step has to come from
  // what connection_ended was given and the cycle kept.
  const auto step = cycle.refreshed(false);
  EXPECT_EQ(step.kind, Next::SendRefusal);
  EXPECT_EQ(step.refusal, "token revoked");
}

}  // namespace
}  // namespace ostrel
