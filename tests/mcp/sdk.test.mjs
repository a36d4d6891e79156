// The bridge under the real protocol SDK as the outside client: it starts the program over
// stdio, negotiates, lists the tools, calls one against a fake studio, pings and closes.
import assert from "node:assert/strict";
import { test } from "node:test";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { startFakeStudio } from "./fakeStudio.mjs";

test("the SDK connects, lists seven tools, calls one, pings and closes", async () => {
  const studio = await startFakeStudio((request) =>
    request.method === "transport.get" ? { playing: false, positionSamples: 96000 } : null,
  );
  // The SDK passes its child only a few variables, so the socket is given explicitly, and so
  // are the leak suppressions every test runs with.
  const suppressions = process.env.LSAN_OPTIONS ? { LSAN_OPTIONS: process.env.LSAN_OPTIONS } : {};
  const transport = new StdioClientTransport({
    command: process.env.QUORL_MCP_PROGRAM,
    env: { QUORL_API_SOCKET: studio.socketPath, QUORL_MCP_TIMEOUT: "30", ASAN_OPTIONS: "detect_leaks=1", ...suppressions },
  });
  let negotiated;
  transport.setProtocolVersion = (version) => {
    negotiated = version;
  };
  const client = new Client({ name: "sdk-test", version: "1.0.0" });
  try {
    await client.connect(transport);
    // The SDK asks for a newer revision than the bridge offers; the bridge answers its newest.
    assert.equal(negotiated, "2025-06-18");
    assert.deepEqual(client.getServerVersion(), { name: "quorl", title: "Quorl", version: "1.1" });
    assert.deepEqual(client.getServerCapabilities(), { tools: { listChanged: false } });
    assert.match(client.getInstructions(), /^Quorl is a digital audio workstation/);

    const { tools } = await client.listTools();
    assert.deepEqual(
      tools.map((tool) => tool.name),
      ["quorl_overview", "quorl_state", "quorl_describe", "quorl_call", "quorl_batch", "quorl_search_library", "quorl_history"],
    );
    assert.equal(tools[3].annotations.readOnlyHint, false);

    const result = await client.callTool({ name: "quorl_call", arguments: { method: "transport.get" } });
    assert.equal(result.isError, false);
    assert.deepEqual(JSON.parse(result.content[0].text), { playing: false, positionSamples: 96000 });
    assert.deepEqual(studio.received[0].params, { client: "sdk-test", access: "control" });
    assert.deepEqual(studio.received[1], { jsonrpc: "2.0", id: 2, method: "transport.get", params: {} });

    const failed = await client.callTool({ name: "quorl_call", arguments: {} });
    assert.equal(failed.isError, true);
    assert.deepEqual(JSON.parse(failed.content[0].text), { code: -32602, error: "method is required", kind: "invalidParams" });

    assert.deepEqual(await client.ping(), {});
  } finally {
    await client.close();
    await studio.close();
  }
});
