// The npm packages of dist/ as an editor gets them: published to a local npm registry, then
// started as agent.json says (`npx -y ostrel-acp@VERSION`) from an empty folder, with an empty
// npm cache and a home of its own, and compared with the program run directly.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import {
  closeSync,
  existsSync,
  mkdtempSync,
  openSync,
  readFileSync,
  readdirSync,
  rmSync,
  writeSync,
} from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { agentBinary, repositoryRoot } from "../acp/support/build_paths.mjs";
import { within } from "../acp/support/bounded_wait.mjs";
import { startChild } from "../acp/support/child_processes.mjs";
import { startEditor } from "../acp/support/editor.mjs";
import { startSwitchboard } from "../acp/support/switchboard_sim.mjs";
import { startLocalRegistry } from "./support/local_npm_registry.mjs";

const version = readFileSync(path.join(repositoryRoot, "CMakeLists.txt"), "utf8").match(
  /project\(\S+ VERSION (\S+)/,
)[1];
const dist = path.join(repositoryRoot, "dist");
const tarballs = ["", "-linux-x64", "-linux-arm64", "-win32-x64"].map((platform) =>
  path.join(dist, `ostrel-acp${platform}-${version}.tgz`),
);
// As the registry's entry says it is run.
const { npx: entry } = JSON.parse(readFileSync(path.join(dist, "agent.json"), "utf8")).distribution;
const npx = ["npx", "-y", entry.package, ...(entry.args ?? [])];
const folders = [];

let registry;
before(async () => {
  registry = await startLocalRegistry();
  await Promise.all(tarballs.map((tarball) => registry.publish(tarball)));
});
after(async () => {
  await registry?.stop();
  for (const folder of folders) rmSync(folder, { recursive: true, force: true });
});

// Runs [file, ...args] in an empty folder of its own with `input` on standard input; resolves
// with what it wrote and how it ended.
function runIn(command, { input = "", env }) {
  const cwd = mkdtempSync(path.join(tmpdir(), "ostrel-acp-npx-"));
  folders.push(cwd);
  const [file, ...args] = command;
  const child = startChild(file, args, { cwd, env });
  child.stdin.end(input);
  const taken = { stdout: "", stderr: "" };
  child.stdout.on("data", (chunk) => (taken.stdout += chunk));
  child.stderr.on("data", (chunk) => (taken.stderr += chunk));
  const ended = new Promise((resolve) =>
    child.on("close", (status, signal) => resolve({ ...taken, status, signal })),
  );
  return within(ended, 60_000, `${command.join(" ")} to end`);
}

function initialize(clientCapabilities) {
  const request = { protocolVersion: 1, clientCapabilities, clientInfo: { name: "test", version: "1" } };
  return `${JSON.stringify({ jsonrpc: "2.0", id: 0, method: "initialize", params: request })}\n`;
}

test("npx runs the program: the same bytes, status and arguments as the program run directly", async () => {
  const env = registry.npmEnvironment("editor");
  const cases = [
    { what: "initialize", args: [], input: initialize({}) },
    { what: "--version", args: ["--version"] },
    { what: "a failing --check (no address)", args: ["--check"] },
  ];
  // The first run installs into the empty cache; the cases after it run what it installed.
  for (const { what, args, input } of cases) {
    const direct = await runIn([agentBinary, ...args], { input, env });
    const packaged = await runIn([...npx, ...args], { input, env });
    assert.deepEqual(packaged, direct, what);
  }
  const installed = readdirSync(path.join(env.npm_config_cache, "_npx"));
  assert.equal(installed.length, 1, "one npx installation");
  const modules = path.join(env.npm_config_cache, "_npx", installed[0], "node_modules");
  assert.deepEqual(readdirSync(path.join(modules, "@ostrel-acp")), ["linux-x64"],
    "npm installed the platform package of this machine only");
});

test("on a machine without a program: one line naming the platforms, and status 1", async () => {
  const env = registry.npmEnvironment("editor");
  const cases = [
    {
      what: "another platform",
      env: { ...env, OSTREL_NPM_PLATFORM: "darwin-arm64" },
      line: "ostrel-acp: no program for darwin-arm64 in this package; there are programs for linux-arm64, linux-x64, win32-x64",
    },
    {
      what: "optional dependencies left out",
      env: { ...registry.npmEnvironment("without-optional"), npm_config_omit: "optional" },
      line: "ostrel-acp: @ostrel-acp/linux-x64, the program for linux-x64, is not installed: install ostrel-acp again with optional dependencies included",
    },
  ];
  for (const { what, env: environment, line } of cases) {
    const ran = await runIn(npx, { input: initialize({}), env: environment });
    assert.deepEqual(ran, { stdout: "", stderr: `${line}\n`, status: 1, signal: null }, what);
  }
});

test("signed in by --setup through npx, a prompt through npx against the local switchboard", async (t) => {
  const switchboard = await startSwitchboard();
  t.after(() => switchboard.stop());
  // The person's own settings file, saved by --setup, is all the editor's run needs.
  const npmHome = registry.npmEnvironment("person");
  const env = { ...npmHome, XDG_CONFIG_HOME: path.join(npmHome.HOME, ".config") };
  const setup = await runIn([...npx, "--setup", "--url", switchboard.url], {
    input: "demo-token\n",
    env,
  });
  assert.equal(setup.status, 0, setup.stdout + setup.stderr);
  const editor = startEditor({ command: npx, env });
  t.after(() => editor.close());

  await editor.initialize();
  const chat = await editor.newSession();
  await editor.pickAgent(chat.sessionId, "a-scribe");
  const turn = await editor.prompt(chat.sessionId, "What is on the list today?");
  assert.equal(turn.stopReason, "end_turn");
  const answer = turn.updates
    .filter((u) => u.sessionUpdate === "agent_message_chunk")
    .map((u) => u.content.text)
    .join("");
  assert.match(answer, /^Hello from Scribe! You asked: "What is on the list today\?"/);
  assert.deepEqual(editor.schemaProblems(), []);
  const ended = await editor.close();
  assert.deepEqual([ended.code, ended.signal, ended.stderr], [0, null, ""]);
});

test("a signal to the launcher ends the program, and the launcher ends by it too", async () => {
  const env = registry.npmEnvironment("editor");
  await runIn([...npx, "--version"], { env });
  const [installed] = readdirSync(path.join(env.npm_config_cache, "_npx"));
  const launcher = path.join(
    env.npm_config_cache, "_npx", installed, "node_modules", "ostrel-acp", "bin", "ostrel-acp.js",
  );
  // Standard input is a FIFO that stays open here: Node would close a pipe of its own when the
  // launcher ends, and the program would then end at the end of its input, signal or not.
  const folder = mkdtempSync(path.join(tmpdir(), "ostrel-acp-signal-"));
  folders.push(folder);
  for (const signal of ["SIGTERM", "SIGINT", "SIGHUP"]) {
    const fifo = path.join(folder, signal);
    execFileSync("mkfifo", [fifo]);
    const input = openSync(fifo, "r+");
    let program;
    try {
      const child = startChild(process.execPath, [launcher], { env, stdio: [input, "pipe", "pipe"] });
      const answered = new Promise((resolve) => child.stdout.once("data", resolve));
      const ended = new Promise((resolve) => child.on("close", (status, by) => resolve({ status, by })));
      writeSync(input, initialize({}));
      await within(answered, 10_000, "the initialize answer");
      program = Number(readFileSync(`/proc/${child.pid}/task/${child.pid}/children`, "utf8"));
      child.kill(signal);
      // Standard output closes only once the program, which holds it too, has ended.
      assert.deepEqual(await within(ended, 10_000, `the program to end after ${signal}`), {
        status: null,
        by: signal,
      });
    } finally {
      closeSync(input);
      // A program that outlived its launcher would hold this process's pipes open.
      if (program) {
        try {
          process.kill(program, "SIGKILL");
        } catch {
          // Ended, as it should have.
        }
      }
    }
  }
});

test("with the registry's announcement, npx's program offers sign-in in a terminal", async () => {
  const env = registry.npmEnvironment("editor");
  const ran = await runIn(npx, { input: initialize({ _meta: { "terminal-auth": true } }), env });
  const { authMethods } = JSON.parse(ran.stdout).result;
  const terminal = authMethods.filter((method) => method.type === "terminal");
  assert.equal(terminal.length, 1, ran.stdout);
  assert.deepEqual(terminal[0].args, ["--setup"]);
  const { command, args } = terminal[0]._meta["terminal-auth"];
  assert.deepEqual(args, ["--setup"]);
  assert.ok(path.isAbsolute(command) && existsSync(command), `${command} is the installed program`);
  const asked = await runIn([command, "--version"], { env });
  assert.equal(asked.stdout, `ostrel-acp ${version}\n`);
});
