// Child processes that are always stopped: each one is tracked from its start, stopped by its
// own pid, and killed on the way out should a test end without stopping it.
import { spawn } from "node:child_process";
import { within } from "./bounded_wait.mjs";

const running = new Set();
const exits = new WeakMap();
process.on("exit", () => {
  for (const child of running) child.kill("SIGKILL");
});

export function startChild(command, args, options) {
  const child = spawn(command, args, { stdio: ["pipe", "pipe", "pipe"], ...options });
  running.add(child);
  exits.set(
    child,
    new Promise((resolve) => {
      child.on("exit", (code, signal) => {
        running.delete(child);
        resolve({ code, signal });
      });
      child.on("error", (error) => {
        running.delete(child);
        resolve({ code: null, signal: null, error });
      });
    }),
  );
  // A child that is gone makes writes fail with EPIPE; its exit status tells the story.
  child.stdin?.on("error", () => {});
  return child;
}

// Resolves with {code, signal} once the child has ended.
export function exitOf(child) {
  return exits.get(child);
}

// Asks the child to end, and kills it when it has not within `ms`.
export async function stopChild(child, ms = 5000) {
  if (!running.has(child)) return exitOf(child);
  child.kill("SIGTERM");
  try {
    return await within(exitOf(child), ms, `pid ${child.pid} to end`);
  } catch {
    child.kill("SIGKILL");
    return exitOf(child);
  }
}
