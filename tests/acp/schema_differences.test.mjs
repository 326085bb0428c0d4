// Known differences from the protocol's schema. A step that lacks a member becomes an update
// that lacks it too: a "tool_call" without "title" or without "toolCallId", a
// "tool_call_update" without "toolCallId", a "plan" without "entries". The program writes
// them so, on purpose; the schema rejects them, and the SDK drops them before its callback,
// so an editor built on it shows nothing for them. This test pins both facts down.
import assert from "node:assert/strict";
import { test } from "node:test";
import { startEditor } from "./support/editor.mjs";
import { startSwitchboard } from "./support/switchboard_sim.mjs";

const task = "t-odd-steps";
const oddSteps = [
  {
    body: { type: "tool_call", id: "c-untitled", kind: "read", status: "pending" },
    update:
      '{"kind":"read","sessionUpdate":"tool_call","status":"pending","toolCallId":"c-untitled"}',
    missing: "title",
  },
  {
    body: { type: "tool_call", title: "Read the notes", kind: "read", status: "pending" },
    update:
      '{"kind":"read","sessionUpdate":"tool_call","status":"pending","title":"Read the notes"}',
    missing: "toolCallId",
  },
  {
    body: { type: "tool_call_update", status: "completed" },
    update: '{"sessionUpdate":"tool_call_update","status":"completed"}',
    missing: "toolCallId",
  },
  {
    body: { type: "plan" },
    update: '{"sessionUpdate":"plan"}',
    missing: "entries",
  },
];

test("steps without title, id or entries: written as given, rejected by the schema, dropped by the SDK", async (t) => {
  const switchboard = await startSwitchboard();
  t.after(() => switchboard.stop());
  // The switchboard answers the prompt with a task of our own, whose frames this test sends.
  await switchboard.control("queue", {
    method: "POST",
    path: "/v1/messages",
    status: 200,
    body: { body: { opens: [{ task }] } },
  });
  const editor = startEditor({ switchboard });
  t.after(() => editor.close());
  await editor.initialize();
  const { sessionId } = await editor.newSession();
  // An agent whose runner is away: its waiting note shows that the turn follows the task now.
  await editor.pickAgent(sessionId, "a-pixel");
  const turn = editor.prompt(sessionId, "Show me the odd steps");
  await editor.waitForUpdate(sessionId, (u) => u.sessionUpdate === "tool_call", {
    what: "the waiting note",
  });

  const sdkComplaints = [];
  const consoleError = console.error;
  console.error = (...args) => sdkComplaints.push(args);
  t.after(() => (console.error = consoleError));
  for (const { body } of oddSteps)
    await switchboard.control("push", { frame: { kind: "step", task, body } });
  await switchboard.control("push", {
    frame: { kind: "message", task, body: { closes: task, text: "Done." } },
  });
  const { updates, stopReason } = await turn;
  console.error = consoleError;

  assert.equal(stopReason, "end_turn");
  const rejected = editor.schemaProblems();
  assert.deepEqual(
    rejected.map((line) => line.text),
    oddSteps.map(
      ({ update }) =>
        `{"jsonrpc":"2.0","method":"session/update","params":{"sessionId":"${sessionId}","update":${update}}}`,
    ),
    "each odd step is written with the member left out, and nothing else is rejected",
  );
  rejected.forEach((line, i) => {
    assert.ok(
      line.problems.some((p) => p.includes(`must have required property '${oddSteps[i].missing}'`)),
      `the schema names the missing "${oddSteps[i].missing}": ${line.problems.join("; ")}`,
    );
  });

  assert.deepEqual(
    updates.map((u) => [u.sessionUpdate, u.toolCallId ?? u.content?.text]),
    [
      ["config_option_update", undefined],
      ["tool_call", "ostrel-waiting-for-runner"],
      ["tool_call_update", "ostrel-waiting-for-runner"],
      ["agent_message_chunk", "Done."],
    ],
    "the SDK's callback gets every update but the odd ones",
  );
  assert.equal(sdkComplaints.length, oddSteps.length, "the SDK only logs each dropped update");

  await editor.close();
});
