// How a demo agent answers a prompt: the frames of its task, in order, built from the script
// settings of the control API. Pure: the task runner sends them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/text/json_text.hpp"

namespace ostrel::sim {

enum class StopMode {
  close,   // a stopped task ends with a closing message carrying what was streamed
  ignore,  // nothing is sent after a stop
};

struct ScriptSettings {
  std::optional<std::uint64_t> deltas;  // absent: the friendly answer in about six pieces
  std::string delta_text = "x";         // each delta's text when `deltas` is given
  std::optional<std::chrono::milliseconds> frame_delay;  // absent: the server's default
  bool steps = true;                                     // a plan and a tool call around the deltas
  StopMode stop_mode = StopMode::close;
  std::optional<std::string> final_text;  // the closing text; absent: all deltas joined
  bool failed = false;                    // the closing message reports a failed task
};

struct ScriptFrame {
  std::string kind;  // "step", "delta" or "message"
  Json body;
};

// A plan, half of the deltas, a tool call and its completion, the other deltas, and the
// message that closes the task.
std::vector<ScriptFrame> build_script(const ScriptSettings& settings, std::string_view task_id,
                                      std::string_view agent_name, std::string_view prompt);

// The friendly answer to a prompt; it quotes the prompt.
std::string friendly_answer(std::string_view agent_name, std::string_view prompt);

// Cuts the text after spaces into at most `count` pieces of similar length that join to it.
std::vector<std::string> split_into_pieces(std::string_view text, std::size_t count);

}  // namespace ostrel::sim
