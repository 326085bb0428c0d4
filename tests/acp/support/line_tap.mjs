// Cuts a byte stream into the lines it carries, as they pass by: each whole line (without its
// line feed) goes to `onLine`; bytes left without a final line feed go to `onUnterminated`.
export class LineTap {
  #pending = Buffer.alloc(0);
  #decoder = new TextDecoder("utf-8", { fatal: true });

  constructor(onLine, onUnterminated) {
    this.onLine = onLine;
    this.onUnterminated = onUnterminated;
  }

  push(chunk) {
    this.#pending = Buffer.concat([this.#pending, chunk]);
    for (let end = this.#pending.indexOf(0x0a); end >= 0; end = this.#pending.indexOf(0x0a)) {
      this.onLine(this.#decode(this.#pending.subarray(0, end)));
      this.#pending = this.#pending.subarray(end + 1);
    }
  }

  end() {
    if (this.#pending.length > 0) this.onUnterminated(this.#decode(this.#pending));
    this.#pending = Buffer.alloc(0);
  }

  #decode(bytes) {
    try {
      return this.#decoder.decode(bytes);
    } catch {
      return `(not UTF-8) ${bytes.toString("hex")}`;
    }
  }
}
