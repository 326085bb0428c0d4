// The demo client: a small editor that starts ostrel-acp (OSTREL_URL and OSTREL_TOKEN come from
// the environment), opens a chat, picks an agent and prompts it, printing the chat as it goes.
//   node tools/demo/chat.mjs [--program PATH] [--agent HANDLE] [PROMPT...]
//   node tools/demo/chat.mjs --interactive      prompts typed in the terminal; Ctrl-C cancels
//                                               a running answer, an empty line or Ctrl-D ends
import { readFileSync } from "node:fs";
import readline from "node:readline";
import { parseArgs } from "node:util";
import * as acp from "@agentclientprotocol/sdk";
import { startAgent } from "./agent_process.mjs";
import { Transcript } from "./transcript.mjs";

const scriptedPrompts = ["What is on the list today?", "Thanks! Anything else I should know?"];

const { values: options, positionals: prompts } = parseArgs({
  options: {
    program: { type: "string", default: "build/release/bin/ostrel-acp" },
    agent: { type: "string", default: "scribe" },
    interactive: { type: "boolean", default: false },
  },
  allowPositionals: true,
});

// The demo comes with the program and carries its version, written once in CMake's project().
const version = readFileSync(new URL("../../CMakeLists.txt", import.meta.url), "utf8").match(
  /project\(\S+ VERSION (\S+)/,
)[1];
const transcript = new Transcript(process.stdout);
let sessionId;
const link = startAgent(options.program, (notification) => {
  if (notification.sessionId === sessionId) transcript.update(notification.update);
});
const { agent } = link;

async function openChat() {
  transcript.connected(
    await agent.request("initialize", {
      protocolVersion: acp.PROTOCOL_VERSION,
      clientCapabilities: { fs: { readTextFile: false, writeTextFile: false }, terminal: false },
      clientInfo: { name: "ostrel-acp demo", version },
    }),
  );
  const chat = await agent.request("session/new", { cwd: process.cwd(), mcpServers: [] });
  sessionId = chat.sessionId;
  const option = chat.configOptions.find((candidate) => candidate.id === "agent");
  transcript.agentsOffered(option);
  const wanted = options.agent.replace(/^@/, "");
  const choice = option.options.find(
    (c) => c.value !== "none" && (c.name === `@${wanted}` || c.value === wanted),
  );
  if (!choice)
    throw new Error(`no agent @${wanted} is offered; pick one of the above with --agent`);
  await agent.request("session/set_config_option", {
    sessionId,
    configId: "agent",
    value: choice.value,
  });
  transcript.picked(choice);
}

async function turn(text, typed = false) {
  transcript.asked(text, { typed });
  try {
    const { stopReason } = await agent.request("session/prompt", {
      sessionId,
      prompt: [{ type: "text", text }],
    });
    transcript.stopped(stopReason);
  } catch (error) {
    transcript.failed(error);
  }
}

async function chatInTerminal() {
  const terminal = readline.createInterface({
    input: process.stdin,
    output: process.stdout,
    prompt: "\nYou: ",
  });
  let running = false;
  let cancelling = false;
  terminal.on("SIGINT", () => {
    if (running && !cancelling) {
      cancelling = true;
      transcript.note("(cancelling...)");
      void agent.notify("session/cancel", { sessionId });
    } else {
      process.stdout.write("\n");
      terminal.close();
    }
  });
  transcript.note(
    "Type a prompt and press Enter; Ctrl-C cancels an answer; an empty line or Ctrl-D ends.",
  );
  terminal.prompt();
  for await (const line of terminal) {
    if (line.trim() === "") break;
    running = true;
    await turn(line.trim(), true);
    running = cancelling = false;
    terminal.prompt();
  }
  terminal.close();
}

try {
  await openChat();
  if (options.interactive) await chatInTerminal();
  else for (const text of prompts.length > 0 ? prompts : scriptedPrompts) await turn(text);
} catch (error) {
  transcript.failed(error);
  process.exitCode = 1;
} finally {
  const { code } = await link.stop();
  if (code !== 0) transcript.note(`(ostrel-acp ended with status ${code})`);
}
