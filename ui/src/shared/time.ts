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

export function same_day(a_seconds: number, b_seconds: number): boolean {
  return new Date(a_seconds * 1000).toDateString() === new Date(b_seconds * 1000).toDateString();
}

// Making a formatter costs far more than using one, and a list asks for a heading or a time on
// every render: one formatter is kept for each locale (and, for days, whether the year is named).
const day_formatters = new Map<string, Intl.DateTimeFormat>();

function day_formatter(locale: string | undefined, with_year: boolean): Intl.DateTimeFormat {
  const key = `${locale ?? ""} ${with_year}`;
  let formatter = day_formatters.get(key);
  if (!formatter) {
    const year = with_year ? { year: "numeric" as const } : {};
    formatter = new Intl.DateTimeFormat(locale, { weekday: "long", month: "long", day: "numeric", ...year });
    day_formatters.set(key, formatter);
  }
  return formatter;
}

export function day_label(seconds: number, today: Date, locale?: string): string {
  const today_seconds = today.getTime() / 1000;
  if (same_day(seconds, today_seconds)) return "Today";
  const yesterday = new Date(today);
  yesterday.setDate(today.getDate() - 1);
  if (same_day(seconds, yesterday.getTime() / 1000)) return "Yesterday";
  const day = new Date(seconds * 1000);
  // A day of another year names its year.
  return day_formatter(locale, day.getFullYear() !== today.getFullYear()).format(day);
}

const moment_formatters = new Map<string, Intl.DateTimeFormat>();

// A moment (an ISO 8601 text, or milliseconds since 1970) as the person's locale writes a date and
// a time; what is no date is shown as it stands.
export function moment_text(when: string | number, locale?: string): string {
  const moment = new Date(when);
  if (Number.isNaN(moment.getTime())) return String(when);
  let formatter = moment_formatters.get(locale ?? "");
  if (!formatter) {
    formatter = new Intl.DateTimeFormat(locale, { dateStyle: "medium", timeStyle: "short" });
    moment_formatters.set(locale ?? "", formatter);
  }
  return formatter.format(moment);
}
