// The person's answers to tool calls that agents make through plugins. "Allow for this agent"
// is kept, per plugin, agent and tool, until the person revokes it; the rest answer one call.
export type ToolChoice = "once" | "agent" | "deny";

// One call as the plugin's frame asks it: which agent (in which community) calls which tool of
// which plugin, with what.
export interface ToolAsk {
  plugin: string;
  agent: string;
  community: string;
  tool: string;
  arguments: unknown;
}

export interface KeptChoice {
  plugin: string;
  agent: string;
  tool: string;
}

export const kept_choices_key = "zuvo.tool-choices";

function same(choice: KeptChoice, other: KeptChoice): boolean {
  return choice.plugin === other.plugin && choice.agent === other.agent && choice.tool === other.tool;
}

export function kept_for(choices: KeptChoice[], ask: ToolAsk): boolean {
  return choices.some((choice) => same(choice, ask));
}

export function keep(choices: KeptChoice[], ask: ToolAsk): KeptChoice[] {
  if (kept_for(choices, ask)) return choices;
  return [...choices, { plugin: ask.plugin, agent: ask.agent, tool: ask.tool }];
}

export function revoke(choices: KeptChoice[], revoked: KeptChoice): KeptChoice[] {
  return choices.filter((choice) => !same(choice, revoked));
}

// What a stored list holds that still reads as choices.
export function read_choices(stored: unknown): KeptChoice[] {
  if (!Array.isArray(stored)) return [];
  return stored.filter(
    (entry): entry is KeptChoice =>
      !!entry && typeof entry.plugin === "string" && typeof entry.agent === "string" && typeof entry.tool === "string",
  );
}

// The arguments as the person reads them: the JSON the agent sent, laid out.
export function arguments_text(args: unknown): string {
  if (args === undefined) return "(none)";
  return JSON.stringify(args, null, 2);
}

// A call from a frame, when its message is one: the frame names itself by its plugin only
// through the page that holds it, never in the message.
export function ask_of(plugin: string, data: unknown): { ask: number; call: ToolAsk } | null {
  const call = (data as { zuvoToolCall?: Record<string, unknown> } | null)?.zuvoToolCall;
  if (!call || typeof call.ask !== "number" || typeof call.tool !== "string") return null;
  return {
    ask: call.ask,
    call: {
      plugin,
      agent: typeof call.agent === "string" ? call.agent : "",
      community: typeof call.community === "string" ? call.community : "",
      tool: call.tool,
      arguments: call.arguments,
    },
  };
}
