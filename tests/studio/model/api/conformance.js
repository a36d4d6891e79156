// A real JSON-RPC 2.0 client against the studio's socket: line framing over a Unix socket,
// one request answered, one refused with the standard code, a notification left unanswered.
// Prints one "ok <what>" line per check and exits 0, or prints the failure and exits 1.
"use strict";
const net = require("net");
const { JSONRPCClient } = require("json-rpc-2.0");

const socket = net.createConnection(process.argv[2]);
const client = new JSONRPCClient((request) => {
  socket.write(JSON.stringify(request) + "\n");
});
let pending = "";
let unexpected = 0;
socket.on("data", (chunk) => {
  pending += chunk.toString("utf8");
  for (let cut = pending.indexOf("\n"); cut >= 0; cut = pending.indexOf("\n")) {
    const line = pending.slice(0, cut);
    pending = pending.slice(cut + 1);
    const message = JSON.parse(line);
    if (message.id === undefined || message.id === null) unexpected += 1;
    client.receive(message);
  }
});

function expect(condition, what) {
  if (!condition) throw new Error("failed: " + what);
  console.log("ok " + what);
}

socket.on("connect", async () => {
  try {
    const result = await client.request("describe", { });
    expect(result && result.ok === "describe", "describe answers");
    client.notify("describe", {});
    let refused = null;
    try {
      await client.request("no.such", {});
    } catch (error) {
      refused = error;
    }
    expect(refused && refused.code === -32601 && refused.message === "Unknown method", "unknown method refused");
    expect(refused.data && refused.data.kind === "unknownMethod", "error data names the kind");
    const many = await Promise.all([1, 2, 3].map(() => client.request("describe", {})));
    expect(many.every((r) => r.ok === "describe"), "pipelined requests each answered");
    expect(unexpected === 0, "the notification got no reply");
    socket.end();
    process.exit(0);
  } catch (error) {
    console.log(String(error));
    process.exit(1);
  }
});
socket.on("error", (error) => {
  console.log("socket: " + error.message);
  process.exit(1);
});
