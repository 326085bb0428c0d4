// A whole chat as an editor has it: handshake, a new chat, the agent picked, two prompts with
// the answer streamed, a plan and a tool call, then the editor closes the program.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { repositoryRoot } from "./support/build_paths.mjs";
import { startEditor } from "./support/editor.mjs";
import { startSwitchboard } from "./support/switchboard_sim.mjs";

// The version the build gives the program: the one written in CMake's project().
const projectVersion = readFileSync(path.join(repositoryRoot, "CMakeLists.txt"), "utf8").match(
  /project\(\S+ VERSION (\S+)/,
)[1];

// The kinds of a turn's updates, with runs of answer chunks shown once.
function shape(updates) {
  return updates
    .map((u) => u.sessionUpdate)
    .filter((kind, i, all) => kind !== "agent_message_chunk" || all[i - 1] !== kind);
}

function answerText(updates) {
  return updates
    .filter((u) => u.sessionUpdate === "agent_message_chunk")
    .map((u) => u.content.text)
    .join("");
}

test("a chat from the handshake to the second answer", async (t) => {
  const switchboard = await startSwitchboard();
  t.after(() => switchboard.stop());
  const editor = startEditor({ switchboard });
  t.after(() => editor.close());

  const hello = await editor.initialize();
  assert.match(editor.written[0].text, /"id":0[,}]/, "the SDK numbers from 0 and gets its id back");
  assert.equal(hello.protocolVersion, 1);
  assert.deepEqual(hello.agentInfo, { name: "ostrel-acp", title: "Ostrel", version: projectVersion });
  assert.deepEqual(hello.agentCapabilities, {
    loadSession: false,
    promptCapabilities: { audio: false, embeddedContext: true, image: false },
  });
  assert.deepEqual(hello.authMethods, []);

  const chat = await editor.newSession();
  assert.match(chat.sessionId, /^ostrel-\d+-\d+-1$/);
  const [offered] = chat.configOptions;
  assert.equal(offered.id, "agent");
  assert.equal(offered.type, "select");
  assert.equal(offered.currentValue, "none");
  assert.deepEqual(
    offered.options.map((o) => [o.value, o.name]),
    [
      ["none", "Pick an agent"],
      ["a-quill", "@Quill"],
      ["a-pixel", "@pixel"],
      ["a-scribe", "@scribe"],
    ],
    "the placeholder, then the agents by handle; people are not offered",
  );

  const updatesBefore = editor.updates.length;
  const picked = await editor.pickAgent(chat.sessionId, "a-scribe");
  assert.equal(picked.configOptions[0].currentValue, "a-scribe");
  assert.deepEqual(
    picked.configOptions[0].options.map((o) => o.value),
    ["a-quill", "a-pixel", "a-scribe"],
  );
  assert.equal(editor.updates.length, updatesBefore, "picking an agent sends no update");

  const first = await editor.prompt(chat.sessionId, "What is on the list today?");
  assert.equal(first.stopReason, "end_turn");
  assert.deepEqual(shape(first.updates), [
    "config_option_update",
    "plan",
    "agent_message_chunk",
    "tool_call",
    "tool_call_update",
    "agent_message_chunk",
  ]);
  const [locked, plan, ...rest] = first.updates;
  assert.deepEqual(
    locked.configOptions[0].options.map((o) => o.value),
    ["a-scribe"],
    "the first prompt locks the agent",
  );
  assert.equal(plan.entries.length, 3);
  for (const entry of plan.entries)
    assert.deepEqual(Object.keys(entry).sort(), ["content", "priority", "status"]);
  const call = rest.find((u) => u.sessionUpdate === "tool_call");
  const done = rest.find((u) => u.sessionUpdate === "tool_call_update");
  assert.deepEqual(call, {
    sessionUpdate: "tool_call",
    toolCallId: "call-1",
    title: "Look up notes",
    kind: "search",
    status: "pending",
  });
  assert.deepEqual(done, {
    sessionUpdate: "tool_call_update",
    toolCallId: "call-1",
    status: "completed",
  });
  assert.match(
    answerText(first.updates),
    /^Hello from Scribe! You asked: "What is on the list today\?"/,
  );

  // An editor attaches files as resources; they reach the agent as bracketed references.
  const second = await editor.prompt(chat.sessionId, [
    { type: "text", text: "Summarise this file." },
    {
      type: "resource",
      resource: {
        uri: "file:///notes/todo.md",
        text: "- water the plants",
        mimeType: "text/markdown",
      },
    },
  ]);
  assert.equal(second.stopReason, "end_turn");
  assert.equal(shape(second.updates)[0], "plan", "a locked chat gets no second options update");
  const posted = await switchboard.requests("POST", "/v1/messages");
  assert.deepEqual(
    posted.map((r) => JSON.parse(r.body).text),
    [
      "What is on the list today?",
      "Summarise this file.\n\n[file:///notes/todo.md]\n- water the plants",
    ],
  );

  const ended = await editor.close();
  assert.deepEqual(editor.schemaProblems(), []);
  assert.deepEqual(
    [ended.code, ended.stderr],
    [0, ""],
    "closing the input ends the program quietly",
  );
});

// JavaScript strings are UTF-16: a text cut in the middle of an emoji keeps half of it, and
// JSON.stringify (as the SDK sends it) writes that half as a lone surrogate escape. The prompt is
// still answered; the half reaches the agent as U+FFFD.
test("a prompt cut in the middle of an emoji is answered", async (t) => {
  const switchboard = await startSwitchboard();
  t.after(() => switchboard.stop());
  const editor = startEditor({ switchboard });
  t.after(() => editor.close());
  await editor.initialize();
  const chat = await editor.newSession();
  await editor.pickAgent(chat.sessionId, "a-scribe");

  const cut = "Smile 😀".slice(0, -1);
  assert.match(JSON.stringify(cut), /\\ud83d"$/);
  const answer = await editor.prompt(chat.sessionId, cut);
  assert.equal(answer.stopReason, "end_turn");
  const [posted] = await switchboard.requests("POST", "/v1/messages");
  assert.equal(JSON.parse(posted.body).text, "Smile \ufffd");
  assert.deepEqual(editor.schemaProblems(), []);
});
