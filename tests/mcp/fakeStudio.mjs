// A stand-in for the studio's API socket for the node tests and the benchmark: JSON-RPC lines
// on a Unix socket in a private temporary folder, hello answered, everything else by `answer`.
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";

export async function startFakeStudio(answer) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "quorl-mcp-"));
  const socketPath = path.join(folder, "api.sock");
  const received = [];
  const server = net.createServer((socket) => {
    let pending = "";
    socket.on("data", (chunk) => {
      pending += chunk.toString("utf8");
      for (let cut = pending.indexOf("\n"); cut >= 0; cut = pending.indexOf("\n")) {
        const request = JSON.parse(pending.slice(0, cut));
        pending = pending.slice(cut + 1);
        received.push(request);
        const result = request.method === "hello" ? {} : answer(request);
        socket.write(JSON.stringify({ jsonrpc: "2.0", id: request.id, result }) + "\n");
      }
    });
  });
  await new Promise((resolve) => server.listen(socketPath, resolve));
  return {
    socketPath,
    received,
    close: () =>
      new Promise((resolve) =>
        server.close(() => {
          fs.rmSync(folder, { recursive: true, force: true });
          resolve();
        }),
      ),
  };
}
