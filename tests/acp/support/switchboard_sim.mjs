// The local switchboard as a child process on a free loopback port, with its control API.
import { startChild, stopChild } from "./child_processes.mjs";
import { within } from "./bounded_wait.mjs";
import { switchboardBinary } from "./build_paths.mjs";

function listeningUrl(child) {
  return new Promise((resolve, reject) => {
    let seen = "";
    child.stdout.setEncoding("utf8");
    child.stdout.on("data", (text) => {
      seen += text;
      const found = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(seen);
      if (found) resolve(found[1]);
    });
    child.on("exit", (code) =>
      reject(new Error(`switchboard-sim ended with ${code} before listening: ${seen}`)),
    );
  });
}

export async function startSwitchboard() {
  const child = startChild(switchboardBinary, ["--port", "0"]);
  child.stderr.resume();
  const url = await within(listeningUrl(child), 10_000, "switchboard-sim to listen");

  async function call(method, name, body) {
    const response = await fetch(`${url}/_sim/${name}`, {
      method,
      headers: body === undefined ? {} : { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await response.text();
    if (!response.ok) throw new Error(`/_sim/${name} answered ${response.status}: ${text}`);
    return JSON.parse(text);
  }

  return {
    url,
    // POST /_sim/{name}, e.g. control("script", {frame_delay_ms: 50}).
    control: (name, body = {}) => call("POST", name, body),
    // The /v1 requests received, optionally only those of one method and path (query ignored).
    async requests(method, path) {
      const { requests } = await call("GET", "log");
      return requests.filter(
        (r) => (!method || r.method === method) && (!path || r.target.split("?")[0] === path),
      );
    },
    stop: () => stopChild(child),
  };
}
