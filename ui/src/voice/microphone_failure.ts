// Why the microphone cannot be had, as a sentence for the person rather than the engine's word.
const microphone_reasons: Record<string, string> = {
  NotFoundError: "none was found",
  OverconstrainedError: "none was found",
  NotAllowedError: "access to it was refused",
  SecurityError: "access to it was refused",
  NotReadableError: "another program is using it, or it stopped answering",
  AbortError: "another program is using it, or it stopped answering",
};

export const no_microphone_prefix = "Zuvo can't use a microphone here: ";

export function microphone_failure_text(failure: unknown): string {
  const name = failure instanceof Error || (typeof failure === "object" && failure !== null && "name" in failure) ? String((failure as { name: unknown }).name) : "";
  return `${no_microphone_prefix}${microphone_reasons[name] ?? "it didn't start"}.`;
}
