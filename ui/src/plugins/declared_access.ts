// What a plugin's manifest says it may do on this computer, in words a person can judge before
// turning it on or installing it.
import type { HostGrants } from "./plugin_records";

export interface DeclaredAccess {
  kind: "commands" | "processes" | "network" | "files" | "mcp" | "agent-hooks";
  title: string;
  items: string[];
}

function command_line(program: string, args: string[] = []): string {
  return [program, ...args].join(" ");
}

function byte_limits(input?: number | null, output?: number | null): string {
  const limits: string[] = [];
  if (input !== undefined && input !== null) limits.push(`input up to ${input} bytes`);
  if (output !== undefined && output !== null) limits.push(`output up to ${output} bytes`);
  return limits.length === 0 ? "" : ` (${limits.join(", ")})`;
}

// Nothing declared gives no rows.
export function declared_access(host: HostGrants | null | undefined): DeclaredAccess[] {
  if (!host) return [];
  const rows: DeclaredAccess[] = [];
  const commands = host.commands ?? [];
  if (commands.length > 0) {
    rows.push({
      kind: "commands",
      title: "Run commands",
      items: commands.map(
        (command) => `${command.id}: ${command_line(command.program, command.args)}${byte_limits(command.maxInputBytes, command.maxOutputBytes)}`,
      ),
    });
  }
  const processes = host.processes ?? [];
  if (processes.length > 0) {
    rows.push({
      kind: "processes",
      title: "Start processes",
      items: processes.map(
        (process) => `${process.id}: ${command_line(process.program, process.args)}${process.bundled ? " (provided by Zuvo)" : ""}`,
      ),
    });
  }
  const origins = host.networkOrigins ?? [];
  if (origins.length > 0) rows.push({ kind: "network", title: "Connect to", items: [...origins] });
  if (host.files) rows.push({ kind: "files", title: "Read and upload files", items: ["Files on this computer that its page asks for"] });
  if (host.mcp) rows.push({ kind: "mcp", title: "Serve tools to agents", items: ["Agents' processes may call its tools, each call answered by you"] });
  const hooks = host.agentHooks ?? [];
  if (hooks.length > 0) rows.push({ kind: "agent-hooks", title: "Agent hooks", items: [...hooks] });
  return rows;
}
