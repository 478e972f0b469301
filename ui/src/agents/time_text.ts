// A moment as the agents' pages write it: the person's own date and time.
export function format_time(milliseconds: number): string {
  return new Date(milliseconds).toLocaleString(undefined, { dateStyle: "medium", timeStyle: "short" });
}
