// A local npm registry for the packages under test: Verdaccio (pinned in ../npm-registry/, which
// scripts/check-package installs) as a child process on a free loopback port, with its storage,
// configuration and the publisher's npmrc in a temporary folder of its own. It has no uplink,
// so it serves exactly what was published to it.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { fileURLToPath } from "node:url";
import { startChild, stopChild } from "../../acp/support/child_processes.mjs";
import { within } from "../../acp/support/bounded_wait.mjs";

const verdaccio = fileURLToPath(
  new URL("../npm-registry/node_modules/verdaccio/bin/verdaccio", import.meta.url),
);
const run = promisify(execFile);

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function answering(url, child) {
  for (;;) {
    if (child.exitCode !== null) throw new Error(`verdaccio ended with ${child.exitCode}`);
    try {
      if ((await fetch(`${url}/-/ping`)).ok) return;
    } catch {
      // Not listening yet.
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

export async function startLocalRegistry() {
  const folder = mkdtempSync(path.join(tmpdir(), "ostrel-acp-npm-registry-"));
  const port = await freePort();
  const url = `http://127.0.0.1:${port}`;
  writeFileSync(
    path.join(folder, "config.yaml"),
    [
      `storage: ${JSON.stringify(path.join(folder, "storage"))}`,
      "uplinks: {}",
      // A program's package, base64 inside the publish request, can exceed the default 10 MB.
      "max_body_size: 100mb",
      "packages:",
      "  '**':",
      "    access: $all",
      "    publish: $all",
      "web:",
      "  enable: false",
      "log: {type: stdout, format: pretty, level: warn}",
      "",
    ].join("\n"),
  );
  // Publishing needs a token for the registry, whatever its access rules.
  const npmrc = path.join(folder, "publisher.npmrc");
  writeFileSync(npmrc, `//127.0.0.1:${port}/:_authToken=local-test-token\n`, { mode: 0o600 });

  const child = startChild(
    process.execPath,
    [verdaccio, "--config", path.join(folder, "config.yaml"), "--listen", `127.0.0.1:${port}`],
    { env: { PATH: process.env.PATH, HOME: folder }, cwd: folder },
  );
  let log = "";
  child.stdout.setEncoding("utf8");
  child.stderr.setEncoding("utf8");
  child.stdout.on("data", (text) => (log += text));
  child.stderr.on("data", (text) => (log += text));
  await within(answering(url, child), 30_000, "verdaccio to answer").catch((error) => {
    throw new Error(`${error.message}\n${log}`);
  });

  // The environment of an npm command that knows only this registry, with a home and a cache of
  // its own (a fresh folder under this registry's): nothing of the user's npm set-up reaches it.
  function npmEnvironment(name) {
    const home = path.join(folder, name, "home");
    mkdirSync(home, { recursive: true });
    return {
      PATH: process.env.PATH,
      HOME: home,
      npm_config_registry: `${url}/`,
      npm_config_cache: path.join(folder, name, "npm-cache"),
      npm_config_userconfig: path.join(home, ".npmrc"),
      npm_config_update_notifier: "false",
      npm_config_audit: "false",
      npm_config_fund: "false",
    };
  }

  return {
    url,
    npmEnvironment,
    get log() {
      return log;
    },
    async publish(tarball) {
      const env = { ...npmEnvironment("publisher"), npm_config_userconfig: npmrc };
      await run("npm", ["publish", tarball, "--access", "public", "--loglevel=error"], {
        env,
        cwd: folder,
      });
    },
    async stop() {
      await stopChild(child);
      rmSync(folder, { recursive: true, force: true });
    },
  };
}
