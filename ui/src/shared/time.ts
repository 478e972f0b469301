// Times as the desktop shows them: its hour cycle ("h12" or "h23") when it names one, else the
// locale's own.
import type { HourCycle } from "../commands/commands";

export function time_formatter(cycle: HourCycle | null, locale?: string): Intl.DateTimeFormat {
  return new Intl.DateTimeFormat(locale, {
    hour: "numeric",
    minute: "2-digit",
    ...(cycle ? { hourCycle: cycle } : {}),
  });
}

export function day_label(seconds: number, today: Date, locale?: string): string {
  const day = new Date(seconds * 1000);
  const same = (a: Date, b: Date) => a.toDateString() === b.toDateString();
  if (same(day, today)) return "Today";
  const yesterday = new Date(today);
  yesterday.setDate(today.getDate() - 1);
  if (same(day, yesterday)) return "Yesterday";
  return new Intl.DateTimeFormat(locale, { weekday: "long", month: "long", day: "numeric" }).format(day);
}
