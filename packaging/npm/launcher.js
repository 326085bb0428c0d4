#!/usr/bin/env node
// The `ostrel-acp` command of the npm package: starts the native program from the platform
// package that npm installed beside this one (an optional dependency per platform, of which npm
// installs the one whose os and cpu fit). The editor talks to the program through this process,
// so the program gets this process's own standard input, output and error (nothing is copied or
// buffered here), the same arguments and environment, and its exit status or signal becomes ours.
// Node's own modules only: nothing else is installed with the package.
"use strict";

const { spawn } = require("node:child_process");
const { constants } = require("node:os");
const path = require("node:path");

// Platform (as Node names it) -> the package holding its program, and the program's path there.
const programs = {
  "linux-arm64": ["@ostrel-acp/linux-arm64", "bin/ostrel-acp"],
  "linux-x64": ["@ostrel-acp/linux-x64", "bin/ostrel-acp"],
  "win32-x64": ["@ostrel-acp/win32-x64", "bin/ostrel-acp.exe"],
};

function fail(message) {
  process.stderr.write(`ostrel-acp: ${message}\n`);
  process.exit(1);
}

// OSTREL_NPM_PLATFORM stands in for this machine's platform, so that a test can see what a
// machine without a package is told.
const platform = process.env.OSTREL_NPM_PLATFORM || `${process.platform}-${process.arch}`;
if (!Object.hasOwn(programs, platform)) {
  fail(
    `no program for ${platform} in this package; there are programs for ` +
      `${Object.keys(programs).join(", ")}`,
  );
}
const [packageName, programName] = programs[platform];
let program;
try {
  program = path.join(path.dirname(require.resolve(`${packageName}/package.json`)), programName);
} catch {
  fail(
    `${packageName}, the program for ${platform}, is not installed: install ostrel-acp ` +
      "again with optional dependencies included",
  );
}

// A signal meant for this process goes on to the program, which then decides how to end; this
// process ends when it has. On Windows a console's Ctrl-C and closing reach every process attached
// to it, the program included, and Node could only kill the program outright: there this process
// only waits for it.
const windows = process.platform === "win32";
const handled = windows ? ["SIGINT", "SIGHUP"] : ["SIGINT", "SIGTERM", "SIGHUP", "SIGQUIT"];
const forward = (signal) => {
  if (!windows) child.kill(signal);
};
// Taken before the program starts: a signal that came between its start and these lines would
// end this process alone and leave the program running on the editor's pipes.
for (const signal of handled) process.on(signal, forward);

const child = spawn(program, process.argv.slice(2), { stdio: "inherit" });

child.on("error", (error) => fail(`cannot start ${program}: ${error.message}`));
child.on("exit", (code, signal) => {
  for (const each of handled) process.off(each, forward);
  if (signal) {
    // The same end as the program's: raised again here, with the default action restored.
    // Should this process outlive it (a signal Node keeps for itself), the status says it.
    process.exitCode = 128 + (constants.signals[signal] ?? 0);
    process.kill(process.pid, signal);
    return;
  }
  process.exit(code);
});
