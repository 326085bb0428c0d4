// Where the built program and the local switchboard are: $OSTREL_BUILD_DIR (relative to the
// repository root when not absolute), by default the release preset's build folder. The program
// may be another build of it, $OSTREL_TEST_PROGRAM (the Windows one, say), started through
// $OSTREL_TEST_LAUNCHER when that is set (Wine, say).
import { existsSync } from "node:fs";
import { fileURLToPath } from "node:url";
import path from "node:path";

export const repositoryRoot = fileURLToPath(new URL("../../..", import.meta.url));
export const buildDir = path.resolve(
  repositoryRoot,
  process.env.OSTREL_BUILD_DIR || "build/release",
);
export const agentBinary = process.env.OSTREL_TEST_PROGRAM
  ? path.resolve(repositoryRoot, process.env.OSTREL_TEST_PROGRAM)
  : path.join(buildDir, "bin", "ostrel-acp");
export const agentLauncher = process.env.OSTREL_TEST_LAUNCHER
  ? path.resolve(repositoryRoot, process.env.OSTREL_TEST_LAUNCHER)
  : undefined;
export const switchboardBinary = path.join(buildDir, "bin", "switchboard-sim");

for (const binary of [agentBinary, switchboardBinary]) {
  if (!existsSync(binary)) throw new Error(`${binary} is missing: build the release preset first`);
}
