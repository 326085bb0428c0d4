// Where the built program and the local switchboard are: $OSTREL_BUILD_DIR (relative to the
// repository root when not absolute), by default the release preset's build folder.
import { existsSync } from "node:fs";
import { fileURLToPath } from "node:url";
import path from "node:path";

export const repositoryRoot = fileURLToPath(new URL("../../..", import.meta.url));
export const buildDir = path.resolve(
  repositoryRoot,
  process.env.OSTREL_BUILD_DIR || "build/release",
);
export const agentBinary = path.join(buildDir, "bin", "ostrel-acp");
export const switchboardBinary = path.join(buildDir, "bin", "switchboard-sim");

for (const binary of [agentBinary, switchboardBinary]) {
  if (!existsSync(binary)) throw new Error(`${binary} is missing: build the release preset first`);
}
