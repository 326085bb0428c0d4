// A prompt to an agent whose runner is away: the editor shows a waiting tool call until the
// runner is back and the work starts, then the answer streams as usual. The agent is the
// default one, given on the command line as an editor's agent set-up may give it.
import assert from "node:assert/strict";
import { test } from "node:test";
import { startEditor } from "./support/editor.mjs";
import { startSwitchboard } from "./support/switchboard_sim.mjs";

const waitingId = "ostrel-waiting-for-runner";

test("the waiting note opens while the runner is away and closes when the work starts", async (t) => {
  const switchboard = await startSwitchboard();
  t.after(() => switchboard.stop());
  const editor = startEditor({ switchboard, args: ["--agent", "pixel"] });
  t.after(() => editor.close());
  await editor.initialize();
  const { sessionId, configOptions } = await editor.newSession();
  assert.deepEqual(
    [configOptions[0].currentValue, configOptions[0].options.map((o) => o.value)],
    ["a-pixel", ["a-pixel"]],
  );

  const turn = editor.prompt(sessionId, "Draw a lighthouse");
  const note = await editor.waitForUpdate(sessionId, (u) => u.sessionUpdate === "tool_call", {
    what: "the waiting note",
  });
  assert.deepEqual(note, {
    sessionUpdate: "tool_call",
    toolCallId: waitingId,
    title:
      "Waiting for @pixel's runner `attic-runner`, last connected at 2026-12-01T09:30:00Z. " +
      "Your message is kept, and answered when the runner returns.",
    kind: "other",
    status: "in_progress",
  });

  await switchboard.control("runners", {
    runner: { id: "r-attic", name: "attic-runner", here: true },
  });
  const { updates, stopReason } = await turn;
  assert.equal(stopReason, "end_turn");
  assert.deepEqual(
    updates.slice(0, 3).map((u) => [u.sessionUpdate, u.toolCallId, u.status]),
    [
      ["tool_call", waitingId, "in_progress"],
      ["tool_call_update", waitingId, "completed"],
      ["plan", undefined, undefined],
    ],
    "a default agent gets no options update; the task's first event closes the note first",
  );
  assert.equal(updates.filter((u) => u.toolCallId === waitingId).length, 2);

  await editor.close();
  assert.deepEqual(editor.schemaProblems(), []);
});
