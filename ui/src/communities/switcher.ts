// The quick switcher's order: names that begin with the query first, then names that hold it,
// each group by name; an empty query lists everything.
export function switcher_matches<T extends { title: string }>(places: T[], query: string): T[] {
  const wanted = query.trim().toLowerCase();
  const by_title = (a: T, b: T) => a.title.localeCompare(b.title);
  if (wanted === "") return [...places].sort(by_title);
  const starting = places.filter((place) => place.title.toLowerCase().startsWith(wanted)).sort(by_title);
  const holding = places
    .filter((place) => !place.title.toLowerCase().startsWith(wanted) && place.title.toLowerCase().includes(wanted))
    .sort(by_title);
  return [...starting, ...holding];
}
