// A chat printed for a person: who is offered, who was picked, what was asked, and the answer
// as it streams in, with the plan and the tool calls on lines of their own.
const planMarks = { completed: "[x]", in_progress: "[>]", pending: "[ ]" };

export class Transcript {
  #out;
  #midAnswer = false; // the cursor sits after streamed answer text
  #answerBegun = false; // this turn's answer has its speaker shown already
  #speaker = "Agent";
  #toolTitles = new Map();

  constructor(out) {
    this.#out = out;
  }

  connected(info) {
    const { agentInfo, protocolVersion } = info;
    this.#line(
      `Connected to ${agentInfo?.title ?? agentInfo?.name} ${agentInfo?.version} (protocol version ${protocolVersion}).`,
    );
  }

  agentsOffered(option) {
    const agents = option.options.filter((choice) => choice.value !== "none");
    this.#line("", `Agents offered for this chat (${option.name}):`);
    const width = Math.max(...agents.map((choice) => choice.name.length));
    for (const choice of agents)
      this.#line(`  ${choice.name.padEnd(width)}  ${choice.description ?? ""}`);
  }

  picked(choice) {
    this.#speaker = choice.description || choice.name;
    this.#line(`Picked ${choice.name}.`);
  }

  // A new turn; `text` is shown unless the person just typed it.
  asked(text, { typed = false } = {}) {
    this.#answerBegun = false;
    if (!typed) this.#line("", `You: ${text}`);
  }

  // One session/update, as it arrives.
  update(update) {
    switch (update.sessionUpdate) {
      case "agent_message_chunk":
        let text = update.content?.text ?? "";
        if (!this.#midAnswer) {
          const prefix = `${this.#speaker}: `;
          this.#out.write(this.#answerBegun ? " ".repeat(prefix.length) : prefix);
          text = text.trimStart(); // the answer goes on under itself after a tool line
        }
        this.#out.write(text);
        this.#midAnswer = true;
        this.#answerBegun = true;
        break;
      case "plan":
        this.#line(
          "Plan:",
          ...(update.entries ?? []).map((e) => `  ${planMarks[e.status] ?? "[?]"} ${e.content}`),
        );
        break;
      case "tool_call":
        this.#toolTitles.set(update.toolCallId, update.title);
        this.#line(
          `  tool: ${update.title} (${update.kind ?? "other"}), ${update.status ?? "pending"}`,
        );
        break;
      case "tool_call_update":
        this.#line(
          `  tool: ${this.#toolTitles.get(update.toolCallId) ?? update.toolCallId}, ${update.status}`,
        );
        break;
      case "config_option_update":
        this.#line(
          `(this chat now stays with ${update.configOptions?.[0]?.options?.[0]?.name ?? "its agent"})`,
        );
        break;
      default:
        this.#line(`(${update.sessionUpdate})`);
    }
  }

  stopped(stopReason) {
    this.#line(`(stop reason: ${stopReason})`);
  }

  failed(error) {
    this.#line(`Error${error.code === undefined ? "" : ` ${error.code}`}: ${error.message}`);
  }

  note(text) {
    this.#line(text);
  }

  // Whole lines, after the answer text streamed so far has been ended.
  #line(...lines) {
    if (this.#midAnswer) this.#out.write("\n");
    this.#midAnswer = false;
    this.#out.write(lines.map((line) => `${line}\n`).join(""));
  }
}
