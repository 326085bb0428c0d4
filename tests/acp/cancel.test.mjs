// Cancelling: the editor's session/cancel stops the switchboard's task once, and the turn ends
// as cancelled; an editor that goes away mid-turn still gets the turn's answer written.
import assert from "node:assert/strict";
import { test } from "node:test";
import { startEditor } from "./support/editor.mjs";
import { startSwitchboard } from "./support/switchboard_sim.mjs";

// An answer slow enough that the turn is surely still running when the editor acts.
const slowScript = { deltas: 50, delta_text: "word ", frame_delay_ms: 100, steps: false };

async function chatWithSlowAgent(t) {
  const switchboard = await startSwitchboard();
  t.after(() => switchboard.stop());
  await switchboard.control("script", slowScript);
  const editor = startEditor({ switchboard });
  t.after(() => editor.close());
  await editor.initialize();
  const { sessionId } = await editor.newSession();
  await editor.pickAgent(sessionId, "a-scribe");
  const turn = editor.prompt(sessionId, "Tell me a long story");
  await editor.waitForUpdate(sessionId, (u) => u.sessionUpdate === "agent_message_chunk", {
    what: "the first chunk",
  });
  return { switchboard, editor, sessionId, turn };
}

const stopRequests = (switchboard) =>
  switchboard
    .requests("POST")
    .then((all) => all.filter((r) => /^\/v1\/tasks\/[^/]+\/stop$/.test(r.target)));

test("a cancel stops the task once and the turn ends as cancelled", async (t) => {
  const { switchboard, editor, sessionId, turn } = await chatWithSlowAgent(t);

  await editor.notify("session/cancel", { sessionId });
  await editor.notify("session/cancel", { sessionId });
  const { updates, stopReason } = await turn;

  assert.equal(stopReason, "cancelled");
  const stops = await stopRequests(switchboard);
  assert.equal(stops.length, 1, "a second cancel sends no second stop");
  assert.equal(stops[0].body, "{}");
  const answer = updates
    .filter((u) => u.sessionUpdate === "agent_message_chunk")
    .map((u) => u.content.text)
    .join("");
  assert.match(answer, /^(word )+$/);
  assert.ok(
    answer.length < slowScript.deltas * "word ".length,
    "the answer stops where the task was stopped",
  );

  // The chat goes on after a cancelled turn.
  await switchboard.control("script", { steps: false });
  assert.equal((await editor.prompt(sessionId, "Short one, please")).stopReason, "end_turn");

  await editor.close();
  assert.deepEqual(editor.schemaProblems(), []);
});

test("an editor that goes away mid-turn gets the turn answered as cancelled, and the program exits", async (t) => {
  const { switchboard, editor, turn } = await chatWithSlowAgent(t);

  editor.endInput();
  assert.equal((await turn).stopReason, "cancelled");
  const ended = await editor.close();
  assert.equal(ended.code, 0);
  assert.deepEqual(await stopRequests(switchboard), [], "the task is left to run");
  assert.deepEqual(editor.schemaProblems(), []);
});
