// ostrel-acp started the way an editor starts it, connected through the ACP SDK's client side.
import { spawn } from "node:child_process";
import { accessSync, constants } from "node:fs";
import { Readable, Writable } from "node:stream";
import * as acp from "@agentclientprotocol/sdk";

// `onUpdate` receives the params of every session/update, in the order the program sent them.
export function startAgent(program, onUpdate) {
  accessSync(program, constants.X_OK);
  const child = spawn(program, [], { stdio: ["pipe", "pipe", "inherit"] });
  const exited = new Promise((resolve) =>
    child.on("exit", (code, signal) => resolve({ code, signal })),
  );
  child.stdin.on("error", () => {}); // a program that is gone shows in its exit status
  const connection = acp
    .client({ name: "ostrel-acp demo" })
    .onNotification("session/update", ({ params }) => onUpdate(params))
    .connect(acp.ndJsonStream(Writable.toWeb(child.stdin), Readable.toWeb(child.stdout)));

  return {
    agent: connection.agent,
    // Ends the program's input, which is how an editor ends it, and waits a little for it.
    async stop() {
      child.stdin.end();
      const timer = setTimeout(() => child.kill("SIGTERM"), 5000);
      const status = await exited;
      clearTimeout(timer);
      connection.close();
      return status;
    },
  };
}
