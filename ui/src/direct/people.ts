// The people a direct message can be opened with: everyone the community's profiles name except
// the person, by name, filtered by what is typed.
export const most_people = 8;

export function direct_message_people(names: Record<string, string>, me: string, filter: string): { key: string; name: string }[] {
  const wanted = filter.trim().toLowerCase();
  return Object.entries(names)
    .filter(([key, name]) => key !== me && name.toLowerCase().includes(wanted))
    .map(([key, name]) => ({ key, name }))
    .sort((a, b) => a.name.localeCompare(b.name));
}
