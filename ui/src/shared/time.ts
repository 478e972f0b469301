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
// every render: one formatter is kept for each locale and set of options.
const formatters = new Map<string, Intl.DateTimeFormat>();

function kept_formatter(locale: string | undefined, options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  const key = `${locale ?? ""} ${JSON.stringify(options)}`;
  let formatter = formatters.get(key);
  if (!formatter) {
    formatter = new Intl.DateTimeFormat(locale, options);
    formatters.set(key, formatter);
  }
  return formatter;
}

const day_options: Intl.DateTimeFormatOptions = { weekday: "long", month: "long", day: "numeric" };
const day_with_year_options: Intl.DateTimeFormatOptions = { ...day_options, year: "numeric" };
const moment_options: Intl.DateTimeFormatOptions = { dateStyle: "medium", timeStyle: "short" };

export function day_label(seconds: number, today: Date, locale?: string): string {
  const today_seconds = today.getTime() / 1000;
  if (same_day(seconds, today_seconds)) return "Today";
  const yesterday = new Date(today);
  yesterday.setDate(today.getDate() - 1);
  if (same_day(seconds, yesterday.getTime() / 1000)) return "Yesterday";
  const day = new Date(seconds * 1000);
  // A day of another year names its year.
  return kept_formatter(locale, day.getFullYear() === today.getFullYear() ? day_options : day_with_year_options).format(day);
}

// A moment (an ISO 8601 text, or milliseconds since 1970) as the person's locale writes a date and
// a time; what is no date is shown as it stands.
export function moment_text(when: string | number, locale?: string): string {
  const moment = new Date(when);
  if (Number.isNaN(moment.getTime())) return String(when);
  return kept_formatter(locale, moment_options).format(moment);
}
