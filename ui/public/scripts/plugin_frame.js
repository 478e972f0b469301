// What an installed plugin's page has in its frame, as window.zuvoPlugin: its own id and
// revision, the host services named for it (the core answers for this frame's plugin whatever a
// call names), and tools served to agents' processes, each call of which the person answers in
// the application's window first. The plugin's module runs after this script.
(() => {
  "use strict";

  const root = document.documentElement;
  const id = root.dataset.pluginId || "";
  const revision = root.dataset.pluginRevision || "";
  const zuvo = window.zuvo;
  const declined = "The person declined this tool call";

  function host(service, args = {}) {
    return zuvo.invoke(`plugin_host_${service}`, { ...args, id, revision });
  }

  // The person's answers arrive from the application's page only.
  const asked = new Map();
  let nextAsk = 1;
  window.addEventListener("message", (event) => {
    if (event.source !== window.parent) return;
    const answer = event.data && event.data.zuvoToolAnswer;
    if (!answer || typeof answer.ask !== "number") return;
    const waiting = asked.get(answer.ask);
    if (!waiting) return;
    asked.delete(answer.ask);
    waiting(answer.choice === "once" || answer.choice === "agent" ? answer.choice : "deny");
  });

  // Asks the person whether `agent` (in `community`) may call `tool` with `args`; answers
  // "once", "agent" or "deny".
  function askToolCall(agent, community, tool, args) {
    const ask = nextAsk++;
    return new Promise((resolve) => {
      asked.set(ask, resolve);
      window.parent.postMessage({ zuvoToolCall: { ask, agent, community, tool, arguments: args } }, "*");
    });
  }

  function rpcAnswer(request, result) {
    return JSON.stringify({ jsonrpc: "2.0", id: request.id, result });
  }

  function rpcFailure(request, code, message) {
    return JSON.stringify({ jsonrpc: "2.0", id: request.id, error: { code, message } });
  }

  // Serves `tools` ([{name, description, inputSchema}]) for one agent's process; `call(name,
  // args)` answers a call the person allowed with the tool's result. Answers the endpoint's grant
  // ({handle, url, token}) and the connection a process is spawned with.
  async function serveTools({ agent, community, tools, call }) {
    let handle = null;
    const reply = (request, body) =>
      zuvo.invoke("plugin_host_mcp_reply", body === undefined ? { id, handle, request } : { id, handle, request, body });
    const answer = async (request, message) => {
      if (message.id === undefined) return undefined;
      if (message.method === "initialize") {
        return rpcAnswer(message, {
          protocolVersion: (message.params && message.params.protocolVersion) || "2025-06-18",
          capabilities: { tools: {} },
          serverInfo: { name: id, version: revision },
        });
      }
      if (message.method === "ping") return rpcAnswer(message, {});
      if (message.method === "tools/list") return rpcAnswer(message, { tools });
      if (message.method !== "tools/call") return rpcFailure(message, -32601, "Method not found");
      const name = message.params && message.params.name;
      const args = (message.params && message.params.arguments) || {};
      if (!tools.some((tool) => tool.name === name)) return rpcFailure(message, -32602, `Unknown tool: ${name}`);
      const choice = await askToolCall(agent, community, name, args);
      if (choice === "deny") {
        return rpcAnswer(message, { content: [{ type: "text", text: declined }], isError: true });
      }
      try {
        return rpcAnswer(message, await call(name, args));
      } catch (failure) {
        return rpcAnswer(message, { content: [{ type: "text", text: String(failure) }], isError: true });
      }
    };
    const events = new zuvo.Channel(async (event) => {
      if (!event || event.type !== "message") return;
      let message;
      try {
        message = JSON.parse(event.body);
      } catch (failure) {
        await reply(event.request, rpcFailure({ id: null }, -32700, "Parse error"));
        return;
      }
      await reply(event.request, await answer(event.request, message));
    });
    const grant = await host("mcp_serve", { onEvent: events, sharedSession: false });
    handle = grant.handle;
    const connection = { url: grant.url, headers: [{ name: "Authorization", value: `Bearer ${grant.token}` }] };
    return { grant, connection, close: () => zuvo.invoke("plugin_host_mcp_close", { id, handle }) };
  }

  // Starts a declared process; `onEvent` receives its output ({type: "stdout" | "stderr", data})
  // and its end ({type: "exit", code}). With `mcp` (a served connection) it runs with access to
  // those tools.
  async function spawn({ processId, args = [], cwd, env, mcp, onEvent }) {
    const events = new zuvo.Channel((event) => {
      if (onEvent) onEvent(event);
      if (event && event.type === "exit") events.close();
    });
    const request = { processId, args, onEvent: events };
    if (cwd !== undefined) request.cwd = cwd;
    if (env !== undefined) request.env = env;
    if (mcp !== undefined) request.mcp = mcp;
    const handle = await host("process_spawn", request);
    return {
      handle,
      write: (data, close = false) => zuvo.invoke("plugin_host_process_write", { id, handle, data, close }),
      kill: () => zuvo.invoke("plugin_host_process_kill", { id, handle }),
    };
  }

  window.zuvoPlugin = Object.freeze({ id, revision, host, Channel: zuvo.Channel, askToolCall, serveTools, spawn });
})();
