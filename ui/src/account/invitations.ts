// What the person types or pastes about invitations and new communities, read the way the account
// service wants it.

// An invitation arrives as its code or as a link that carries it: the link's `token` parameter,
// or else its last path segment.
export function invitation_token(text: string): string {
  const typed = text.trim();
  if (!/^[a-z][a-z0-9+.-]*:/i.test(typed)) return typed;
  try {
    const url = new URL(typed);
    const named = url.searchParams.get("token");
    if (named) return named.trim();
    const segments = `${url.host}${url.pathname}`.split("/").filter((segment) => segment !== "");
    return decodeURIComponent(segments.at(-1) ?? "");
  } catch {
    return typed;
  }
}

// The address a community's name suggests, in the form the service takes: lowercase letters,
// digits and single hyphens, at most 40 characters.
export function slug_from_name(name: string): string {
  return name
    .normalize("NFKD")
    .replace(/[\u0300-\u036f]/g, "")
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "")
    .slice(0, 40)
    .replace(/-+$/, "");
}

// The service's reasons, in the words it uses when a creation is refused for them.
const reason_texts: Record<string, string> = {
  taken: "That address is taken. Choose another.",
  reserved: "That address is reserved. Choose another.",
};

export function slug_verdict(check: { available: boolean; reason: string | null; host: string | null }): string {
  if (check.available) return check.host ? `Available: ${check.host}` : "Available";
  if (check.reason === null) return "That address can't be used. Choose another.";
  return reason_texts[check.reason] ?? check.reason;
}
