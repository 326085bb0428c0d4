// The built program run the way an editor runs it: a child process spoken to through the SDK's
// client side. Every raw line the program writes is kept and judged by the protocol's schema
// as it passes; every session/update the SDK hands to its callback is kept in arrival order.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import * as acp from "@agentclientprotocol/sdk";
import { agentMessageProblems } from "./acp_schema.mjs";
import { agentBinary, agentLauncher } from "./build_paths.mjs";
import { within } from "./bounded_wait.mjs";
import { exitOf, startChild, stopChild } from "./child_processes.mjs";
import { LineTap } from "./line_tap.mjs";

const demoToken = "demo-token";

// Options: `switchboard` (sets OSTREL_URL and the demo token), `env` (added; a value of
// undefined removes a variable), `args`, `settings`, written as .ostrel.json into the
// program's working directory, a fresh folder of its own that is also its home, and `command`,
// [file, ...arguments] that start the program some other way (the npm package through npx, say).
export function startEditor({ switchboard, env = {}, args = [], settings, command } = {}) {
  const home = mkdtempSync(path.join(tmpdir(), "ostrel-acp-editor-"));
  if (settings) writeFileSync(path.join(home, ".ostrel.json"), JSON.stringify(settings));
  // The folder is the program's home too, so no person's settings on this machine reach it.
  const environment = {
    PATH: process.env.PATH,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, ".config"),
  };
  if (agentLauncher) environment.APPDATA = "Z:" + path.join(home, "AppData", "Roaming").replaceAll("/", "\\");
  if (switchboard)
    Object.assign(environment, { OSTREL_URL: switchboard.url, OSTREL_TOKEN: demoToken });
  Object.assign(environment, env);
  for (const [name, value] of Object.entries(environment))
    if (value === undefined) delete environment[name];
  const [file, ...leading] =
    command ?? (agentLauncher ? [agentLauncher, agentBinary] : [agentBinary]);
  const child = startChild(file, [...leading, ...args], { env: environment, cwd: home });

  const written = []; // {text, problems} for every line the program wrote
  const methods = new Map(); // request id (as JSON text) -> method, for the client's requests
  const updates = []; // params of every session/update the SDK delivered
  const waiters = new Set();
  let stderr = "";
  let closing;
  child.stderr.setEncoding("utf8");
  child.stderr.on("data", (text) => (stderr += text));

  const methodOf = (id) => methods.get(JSON.stringify(id));
  const judge = (text) => {
    let message;
    try {
      message = JSON.parse(text);
    } catch {
      return ["not a JSON text"];
    }
    return agentMessageProblems(message, methodOf);
  };
  const fromAgent = new LineTap(
    (text) => written.push({ text, problems: judge(text) }),
    (text) => written.push({ text, problems: ["no line feed after the last line"] }),
  );
  const toAgent = new LineTap(
    (text) => {
      const message = JSON.parse(text);
      if (message.method !== undefined && message.id !== undefined)
        methods.set(JSON.stringify(message.id), message.method);
    },
    () => {},
  );

  // The SDK may cancel its reading before the program's output ends (a slow child, as under
  // Wine): a cancelled stream takes no more chunks and cannot be closed again.
  let reading = true;
  const input = new ReadableStream({
    start(controller) {
      child.stdout.on("data", (chunk) => {
        fromAgent.push(chunk);
        if (reading) controller.enqueue(new Uint8Array(chunk));
      });
      child.stdout.on("end", () => {
        fromAgent.end();
        if (reading) controller.close();
        reading = false;
      });
    },
    cancel() {
      reading = false;
    },
  });
  const output = new WritableStream({
    write(chunk) {
      toAgent.push(Buffer.from(chunk));
      return new Promise((resolve) => child.stdin.write(chunk, () => resolve()));
    },
    close() {
      child.stdin.end();
    },
  });

  const app = acp
    .client({ name: "ostrel-acp conformance" })
    .onNotification("session/update", ({ params }) => {
      updates.push(params);
      for (const waiter of waiters) waiter();
    });
  const connection = app.connect(acp.ndJsonStream(output, input));
  const agent = connection.agent;

  // Resolves with the first update of `sessionId` so far or to come that `matches`.
  function waitForUpdate(sessionId, matches, { ms = 15_000, what = "an update" } = {}) {
    let check;
    const found = new Promise((resolve) => {
      check = () => {
        const hit = updates.find((n) => n.sessionId === sessionId && matches(n.update));
        if (hit) {
          waiters.delete(check);
          resolve(hit.update);
        }
      };
      waiters.add(check);
      check();
    });
    return within(found, ms, what).finally(() => waiters.delete(check));
  }

  return {
    written,
    updates,
    get stderr() {
      return stderr;
    },
    request: (method, params) =>
      within(agent.request(method, params), 20_000, `the answer to ${method}`),
    notify: (method, params) => agent.notify(method, params),
    waitForUpdate,

    // `capabilities` are added to the client's own (the terminal sign-in's announcement, say).
    initialize(capabilities = {}) {
      return this.request("initialize", {
        protocolVersion: acp.PROTOCOL_VERSION,
        clientCapabilities: {
          fs: { readTextFile: false, writeTextFile: false },
          terminal: false,
          ...capabilities,
        },
        clientInfo: { name: "ostrel-acp conformance", version: "1" },
      });
    },
    newSession() {
      return this.request("session/new", { cwd: home, mcpServers: [] });
    },
    pickAgent(sessionId, value) {
      return this.request("session/set_config_option", { sessionId, configId: "agent", value });
    },
    // Sends a prompt (text or content blocks) and resolves when it is answered, with the
    // session's updates delivered in between, in order, and the stop reason.
    async prompt(sessionId, prompt) {
      const from = updates.length;
      const blocks = typeof prompt === "string" ? [{ type: "text", text: prompt }] : prompt;
      const { stopReason } = await this.request("session/prompt", { sessionId, prompt: blocks });
      const turn = updates
        .slice(from)
        .filter((n) => n.sessionId === sessionId)
        .map((n) => n.update);
      return { updates: turn, stopReason };
    },
    // The lines the program wrote that the schema rejects, with its reasons.
    schemaProblems() {
      return written.filter((line) => line.problems.length > 0);
    },
    // Ends the program's input as an editor that goes away does; output is still read.
    endInput() {
      child.stdin.end();
    },
    // Ends the input, waits for the program to exit, and reports how it ended. Safe to call
    // again: a test closes to check the exit, and its clean-up closes whatever is left.
    close() {
      closing ??= (async () => {
        child.stdin.end();
        let status;
        try {
          status = await within(exitOf(child), 10_000, "ostrel-acp to exit after its input ended");
        } finally {
          status ??= await stopChild(child);
          connection.close();
          rmSync(home, { recursive: true, force: true });
        }
        return { ...status, stderr };
      })();
      return closing;
    },
  };
}
