// Tool calls waiting for the person, oldest first, and the choices kept for agents.
import { page_store, read_json, write_json } from "../shared/page_storage";
import { keep, kept_choices_key, kept_for, read_choices, revoke, type KeptChoice, type ToolAsk, type ToolChoice } from "./kept_choices";

interface Waiting {
  call: ToolAsk;
  respond: (choice: ToolChoice) => void;
}

export class ToolCalls {
  waiting = $state<Waiting[]>([]);
  kept = $state<KeptChoice[]>(read_choices(read_json(page_store(), kept_choices_key, [])));

  get current(): ToolAsk | undefined {
    return this.waiting[0]?.call;
  }

  // A call whose choice was kept is allowed without asking.
  ask(call: ToolAsk, respond: (choice: ToolChoice) => void): void {
    if (kept_for(this.kept, call)) {
      respond("agent");
      return;
    }
    this.waiting = [...this.waiting, { call, respond }];
  }

  answer(choice: ToolChoice): void {
    const [first, ...rest] = this.waiting;
    if (!first) return;
    this.waiting = rest;
    if (choice === "agent") this.store(keep(this.kept, first.call));
    first.respond(choice);
  }

  revoke(choice: KeptChoice): void {
    this.store(revoke(this.kept, choice));
  }

  // A page that goes away takes its unanswered calls with it.
  drop_plugin(plugin: string): void {
    this.waiting = this.waiting.filter((entry) => entry.call.plugin !== plugin);
  }

  private store(choices: KeptChoice[]): void {
    this.kept = choices;
    write_json(page_store(), kept_choices_key, choices);
  }
}

export const tool_calls = new ToolCalls();
