#!/usr/bin/env node
// What the npm package's launcher adds to the program: start -> the `initialize` answer, and the
// peak resident memory of launcher and program together, beside the program started directly.
// The launcher and this machine's platform package are unpacked from dist/ (scripts/package) as
// npm installs them; the two ways are started alternately, RUNS times each (default 40).
//   bench/npm-launcher/run.mjs [RUNS]
// Memory is each process's high-water mark (VmHWM), CPU time the time on a processor of each of
// its threads (schedstat), read when the answer has arrived and the input is still open, summed
// over the launcher and the program. Wall time drifts with the machine's load; CPU time less so.
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const root = fileURLToPath(new URL("../..", import.meta.url));
const runs = Number(process.argv[2] ?? 40);
const version = readFileSync(path.join(root, "CMakeLists.txt"), "utf8").match(
  /project\(\S+ VERSION (\S+)/,
)[1];
const platform = `${process.platform}-${process.arch}`;

const folder = mkdtempSync(path.join(tmpdir(), "ostrel-acp-launcher-bench-"));
const modules = path.join(folder, "node_modules");
for (const [tarball, into] of [
  [`ostrel-acp-${version}.tgz`, "ostrel-acp"],
  [`ostrel-acp-${platform}-${version}.tgz`, `@ostrel-acp/${platform}`],
]) {
  mkdirSync(path.join(modules, into), { recursive: true });
  execFileSync("tar", ["-xzf", path.join(root, "dist", tarball), "-C", path.join(modules, into),
    "--strip-components=1"]);
}
const launcher = [process.execPath, path.join(modules, "ostrel-acp", "bin", "ostrel-acp.js")];
const program = [path.join(modules, "@ostrel-acp", platform, "bin", "ostrel-acp")];
const input = '{"jsonrpc":"2.0","id":1,"method":"initialize"}\n';

const highWaterKiB = (pid) =>
  Number(/VmHWM:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))[1]);
const cpuMs = (pid) =>
  readdirSync(`/proc/${pid}/task`).reduce(
    (sum, task) => sum + Number(readFileSync(`/proc/${pid}/task/${task}/schedstat`, "utf8").split(" ")[0]) / 1e6,
    0,
  );

// One start: milliseconds to the whole answer line, and the memory of every process involved.
function once([file, ...args]) {
  return new Promise((resolve, reject) => {
    const started = process.hrtime.bigint();
    const child = spawn(file, args, { stdio: ["pipe", "pipe", "inherit"] });
    let answer = "";
    child.stdout.setEncoding("utf8");
    child.stdout.on("data", (text) => {
      answer += text;
      if (!answer.endsWith("\n")) return;
      const ms = Number(process.hrtime.bigint() - started) / 1e6;
      const children = readFileSync(`/proc/${child.pid}/task/${child.pid}/children`, "utf8")
        .split(" ").filter(Boolean).map(Number);
      const pids = [child.pid, ...children];
      const kib = pids.reduce((sum, pid) => sum + highWaterKiB(pid), 0);
      const cpu = pids.reduce((sum, pid) => sum + cpuMs(pid), 0);
      child.stdin.end();
      child.on("close", (status) =>
        status === 0 ? resolve({ ms, cpu, kib, answer }) : reject(new Error(`${file} ended with ${status}`)));
    });
    child.stdin.write(input);
  });
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

try {
  const taken = { program: [], launcher: [] };
  for (let run = -3; run < runs; run++) {
    for (const [name, command] of [["program", program], ["launcher", launcher]]) {
      const result = await once(command);
      if (run >= 0) taken[name].push(result);
    }
  }
  if (taken.program[0].answer !== taken.launcher[0].answer)
    throw new Error("the launcher's answer is not the program's");
  for (const [name, results] of Object.entries(taken)) {
    const ms = results.map((r) => r.ms);
    const cpu = results.map((r) => r.cpu);
    const mib = results.map((r) => r.kib / 1024);
    console.log(
      `${name === "program" ? "program directly     " : "launcher + program   "}` +
        `start -> answer: median ${median(ms).toFixed(1)} ms (min ${Math.min(...ms).toFixed(1)}, ` +
        `max ${Math.max(...ms).toFixed(1)}); CPU: median ${median(cpu).toFixed(1)} ms; ` +
        `peak resident: median ${median(mib).toFixed(1)} MiB`,
    );
  }
  console.log(`${runs} runs each, alternately, after 3 of each not counted`);
} finally {
  rmSync(folder, { recursive: true, force: true });
}
