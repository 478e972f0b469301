// One MCP session through the SDK's Streamable HTTP client: each line on standard input is
// {"url", "token"}; each answer line is {"tools": [names]} or {"error": message}.
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";
import { createInterface } from "node:readline";

for await (const line of createInterface({ input: process.stdin })) {
  const { url, token } = JSON.parse(line);
  const transport = new StreamableHTTPClientTransport(new URL(url), {
    requestInit: { headers: { Authorization: `Bearer ${token}` } },
  });
  const client = new Client({ name: "judge", version: "1.0.0" });
  try {
    await client.connect(transport);
    const listed = await client.listTools();
    console.log(JSON.stringify({ tools: listed.tools.map((tool) => tool.name), session: transport.sessionId ?? null }));
  } catch (error) {
    console.log(JSON.stringify({ error: String(error?.message ?? error) }));
  } finally {
    await client.close().catch(() => {});
  }
}
