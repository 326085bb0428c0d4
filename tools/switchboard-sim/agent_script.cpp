/*
 * Turns a prompt and the script settings into the full list of frames for a task. build_script
 * picks the delta texts, either one text repeated or friendly_answer cut up by split_into_pieces,
 * places step frames around them and ends with one closing message. That message's text is
 * gathered while the deltas are added, so it matches them unless the settings override it.
 */
#include "tools/switchboard-sim/agent_script.hpp"

namespace ostrel::sim {
namespace {

constexpr std::size_t friendly_pieces = 6;

Json plan_step() {
  return {{"type", "plan"},
          {"entries",
           Json::array({
               {{"content", "Read the prompt"}, {"priority", "high"}, {"status", "completed"}},
               {{"content", "Look up notes"}, {"priority", "medium"}, {"status", "in_progress"}},
               {{"content", "Write the answer"}, {"priority", "medium"}, {"status", "pending"}},
           })}};
}

Json tool_call_step() {
  return {{"type", "tool_call"},
          {"id", "call-1"},
          {"title", "Look up notes"},
          {"kind", "search"},
          {"status", "pending"}};
}

Json tool_call_done_step() {
  return {{"type", "tool_call_update"}, {"id", "call-1"}, {"status", "completed"}};
}

}  // namespace

std::string friendly_answer(std::string_view agent_name, std::string_view prompt) {
  std::string answer = "Hello from ";
  answer += agent_name;
  answer += "! You asked: \"";
  answer += prompt;
  answer +=
      "\". I read your message, looked it up in my notes, and wrote this answer in a few "
      "short pieces, so you can watch it arrive while I type.";
  return answer;
}

std::vector<std::string> split_into_pieces(std::string_view text, std::size_t count) {
  std::vector<std::string> pieces;
  if (text.empty() || count == 0) return pieces;
  // For "a bb ccc" and count 2 the target is 8 / 2 + 1 = 5: the cut falls after "a bb ", which is
  // 5 long, and "ccc" is left as the last piece.
  const std::size_t target = text.size() / count + 1;
  std::size_t start = 0;
  // Stops one piece short of count, which leaves room for the rest of the text below.
  for (std::size_t i = 0; i < text.size() && pieces.size() + 1 < count; ++i) {
    if (text[i] == ' ' && i + 1 - start >= target) {
      pieces.emplace_back(text.substr(start, i + 1 - start));
      start = i + 1;
    }
  }
  pieces.emplace_back(text.substr(start));
  return pieces;
}

std::vector<ScriptFrame> build_script(const ScriptSettings& settings, std::string_view task_id,
                                      std::string_view agent_name, std::string_view prompt) {
  std::vector<std::string> pieces;
  if (settings.deltas) {
    pieces.assign(*settings.deltas, settings.delta_text);
  } else {
    pieces = split_into_pieces(friendly_answer(agent_name, prompt), friendly_pieces);
  }

  std::vector<ScriptFrame> frames;
  // At most three steps and the closing message come on top of the deltas.
  frames.reserve(pieces.size() + 4);
  std::string joined;
  const auto add_deltas = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      // Joined first, since the next line moves the piece away.
      joined += pieces[i];
      frames.push_back({"delta", {{"text", std::move(pieces[i])}}});
    }
  };
  // With an odd number the second half is the longer: 5 pieces split into 2 and 3.
  const std::size_t half = pieces.size() / 2;
  if (settings.steps) frames.push_back({"step", plan_step()});
  add_deltas(0, half);
  if (settings.steps) {
    frames.push_back({"step", tool_call_step()});
    frames.push_back({"step", tool_call_done_step()});
  }
  add_deltas(half, pieces.size());

  Json closing{{"closes", task_id}, {"text", settings.final_text.value_or(joined)}};
  if (settings.failed) closing["failed"] = true;
  frames.push_back({"message", std::move(closing)});
  return frames;
}

}  // namespace ostrel::sim
