// The page's storage, which lives in Zuvo's own storage folders and goes with an erase; values
// are JSON under keys of the page's own. A value that no longer reads is treated as absent.
export interface KeyValueStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

export function memory_store(): KeyValueStore {
  const values = new Map<string, string>();
  return {
    getItem: (key) => values.get(key) ?? null,
    setItem: (key, value) => void values.set(key, value),
    removeItem: (key) => void values.delete(key),
  };
}

// Without the web engine's storage (unit tests), one store in memory for the page's life.
let fallback: KeyValueStore | undefined;

export function page_store(): KeyValueStore {
  if (typeof localStorage !== "undefined") return localStorage;
  fallback ??= memory_store();
  return fallback;
}

export function read_json<T>(store: KeyValueStore, key: string, fallback: T): T {
  const text = store.getItem(key);
  if (text === null) return fallback;
  try {
    return JSON.parse(text) as T;
  } catch {
    return fallback;
  }
}

export function write_json(store: KeyValueStore, key: string, value: unknown): void {
  store.setItem(key, JSON.stringify(value));
}

// The texts under the keys, to be put back as they were (a key without one stays absent).
export function keep_aside(store: KeyValueStore, keys: string[]): Map<string, string> {
  const kept = new Map<string, string>();
  for (const key of keys) {
    const text = store.getItem(key);
    if (text !== null) kept.set(key, text);
  }
  return kept;
}

export function put_back(store: KeyValueStore, kept: Map<string, string>): void {
  for (const [key, text] of kept) store.setItem(key, text);
}
