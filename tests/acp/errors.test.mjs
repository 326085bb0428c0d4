// What an editor shows when something is missing or refused: the error each request gets, as
// the SDK hands it over, for the set-up mistakes people make and the chat rules they meet.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { startEditor } from "./support/editor.mjs";
import { startSwitchboard } from "./support/switchboard_sim.mjs";

let switchboard;
before(async () => {
  switchboard = await startSwitchboard();
});
after(() => switchboard?.stop());

async function chatWith(editor, agent) {
  const { sessionId } = await editor.newSession();
  if (agent) await editor.pickAgent(sessionId, agent);
  return sessionId;
}

const requestFailed = -32603;
const cases = [
  {
    name: "no switchboard address",
    env: { OSTREL_URL: undefined, OSTREL_TOKEN: undefined },
    act: (editor) => editor.newSession(),
    code: requestFailed,
    message: "no switchboard address: set OSTREL_URL or pass --url",
  },
  {
    name: "no token",
    env: { OSTREL_TOKEN: undefined },
    act: (editor) => editor.newSession(),
    code: requestFailed,
    message: "no token: set OSTREL_TOKEN to a person's token",
  },
  {
    name: "a refused token from the environment",
    env: { OSTREL_TOKEN: "an-old-token" },
    act: (editor) => editor.newSession(),
    code: requestFailed,
    message:
      "could not sign in to the switchboard: the switchboard refused the token: unknown token. " +
      "Give ostrel-acp a new one and start it again.",
  },
  {
    name: "a refused token from the settings file",
    settings: { person_token: "an-old-token" },
    env: { OSTREL_TOKEN: undefined },
    act: (editor) => editor.newSession(),
    code: requestFailed,
    message:
      "could not sign in to the switchboard: the switchboard refused the token: unknown token. " +
      "Save a new one as person_token in .ostrel.json, as `ostrel rotate` does while the old one still works, " +
      "and send the prompt again.",
  },
  {
    name: "a default agent the organisation does not have",
    env: { OSTREL_AGENT: "nobody" },
    act: (editor) => editor.newSession(),
    code: requestFailed,
    message: "no agent here is called nobody",
  },
  {
    name: "a prompt before any chat was opened",
    act: (editor) => editor.prompt("ostrel-1-1-1", "Hello?"),
    code: requestFailed,
    message: "no session yet",
  },
  {
    name: "a prompt before an agent is picked",
    act: async (editor) => editor.prompt(await chatWith(editor), "Hello?"),
    code: requestFailed,
    message:
      "this chat has no agent yet: pick one with the Agent option, then send the prompt again",
  },
  {
    name: "an option value that names no agent",
    act: async (editor) => editor.pickAgent(await chatWith(editor), "none"),
    code: requestFailed,
    message: "the only option is `agent`, set to one of this org's agents",
  },
  {
    name: "another agent for a chat that already talked to one",
    act: async (editor) => {
      const sessionId = await chatWith(editor, "a-scribe");
      await editor.prompt(sessionId, "Hello?");
      return editor.pickAgent(sessionId, "a-pixel");
    },
    code: requestFailed,
    message: "this chat is with @scribe; open a new chat to talk to @pixel",
  },
  {
    name: "a method the program does not offer",
    act: (editor) =>
      editor.request("session/load", { sessionId: "ostrel-1-1-1", cwd: "/", mcpServers: [] }),
    code: -32601,
    message: "session/load is not offered by ostrel-acp",
  },
];

for (const c of cases) {
  test(c.name, async () => {
    const editor = startEditor({ switchboard, env: c.env, settings: c.settings });
    try {
      await editor.initialize();
      await assert.rejects(c.act(editor), { code: c.code, message: c.message });
    } finally {
      await editor.close();
    }
    assert.deepEqual(editor.schemaProblems(), []);
  });
}

// An editor that can run the program in a terminal is offered the sign-in, and the failures that
// signing in mends come as "authentication required".
const authRequired = -32000;
const signInCases = [
  {
    name: "no switchboard address",
    env: { OSTREL_URL: undefined, OSTREL_TOKEN: undefined },
    message: "no switchboard address: set OSTREL_URL or pass --url",
  },
  {
    name: "a refused token",
    env: { OSTREL_TOKEN: "an-old-token" },
    message:
      "could not sign in to the switchboard: the switchboard refused the token: unknown token. " +
      "Give ostrel-acp a new one and start it again.",
  },
];
for (const announcement of [{ auth: { terminal: true } }, { _meta: { "terminal-auth": true } }]) {
  for (const c of signInCases) {
    test(`sign-in offered (${JSON.stringify(announcement)}): ${c.name}`, async () => {
      const editor = startEditor({ switchboard, env: c.env });
      try {
        const { authMethods } = await editor.initialize(announcement);
        assert.deepEqual(
          authMethods.map((m) => [m.type, m.id, m.args]),
          [["terminal", "ostrel-setup", ["--setup"]]],
        );
        await assert.rejects(editor.newSession(), { code: authRequired, message: c.message });
      } finally {
        await editor.close();
      }
      assert.deepEqual(editor.schemaProblems(), []);
    });
  }
}
