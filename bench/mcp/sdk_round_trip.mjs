// quorl_call transport.get through the protocol SDK, the bridge and a fake studio, 1000 calls,
// beside the same fake studio answered directly by a node client in the same run, in
// interleaved rounds. Prints one JSON line of medians and 99th percentiles in milliseconds.
import net from "node:net";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { startFakeStudio } from "./fakeStudio.mjs";

const transportState = { playing: false, positionSamples: 0, tempo: 120, meter: [4, 4], looping: false };
const studio = await startFakeStudio(() => transportState);
const client = new Client({ name: "bench", version: "1.0.0" });
await client.connect(new StdioClientTransport({
  command: process.argv[2],
  env: { QUORL_API_SOCKET: studio.socketPath, ASAN_OPTIONS: "detect_leaks=0" },
}));

const direct = net.createConnection(studio.socketPath);
await new Promise((resolve) => direct.on("connect", resolve));
let pending = "";
let waiting = null;
direct.on("data", (chunk) => {
  pending += chunk.toString("utf8");
  const cut = pending.indexOf("\n");
  if (cut >= 0 && waiting) {
    pending = pending.slice(cut + 1);
    const done = waiting;
    waiting = null;
    done();
  }
});
let id = 1000000;
const directCall = () =>
  new Promise((resolve) => {
    waiting = resolve;
    direct.write(JSON.stringify({ jsonrpc: "2.0", id: ++id, method: "transport.get", params: {} }) + "\n");
  });

const bridged = [];
const baseline = [];
await client.callTool({ name: "quorl_call", arguments: { method: "transport.get" } }); // connects and says hello
for (let round = 0; round < 1000; ++round) {
  let start = process.hrtime.bigint();
  await client.callTool({ name: "quorl_call", arguments: { method: "transport.get" } });
  bridged.push(Number(process.hrtime.bigint() - start) / 1e6);
  start = process.hrtime.bigint();
  await directCall();
  baseline.push(Number(process.hrtime.bigint() - start) / 1e6);
}
const at = (values, fraction) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(fraction * sorted.length))];
};
console.log(JSON.stringify({
  bridgedMedianMs: at(bridged, 0.5), bridgedP99Ms: at(bridged, 0.99),
  directMedianMs: at(baseline, 0.5), directP99Ms: at(baseline, 0.99),
}));
direct.end();
await client.close();
await studio.close();
