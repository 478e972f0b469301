// The times "Remind me" offers, in seconds: soon, later today, and tomorrow morning.
export function reminder_choices(now: Date): { label: string; at: number }[] {
  const seconds = Math.floor(now.getTime() / 1000);
  const tomorrow = new Date(now);
  tomorrow.setDate(now.getDate() + 1);
  tomorrow.setHours(9, 0, 0, 0);
  return [
    { label: "In 20 minutes", at: seconds + 20 * 60 },
    { label: "In 1 hour", at: seconds + 3600 },
    { label: "In 3 hours", at: seconds + 3 * 3600 },
    { label: "Tomorrow at 9:00", at: Math.floor(tomorrow.getTime() / 1000) },
  ];
}
