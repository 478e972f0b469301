// A community is named to the core by its relay's https origin, and the page subscribes to the
// same host over wss. The account service may list the relay under either scheme.
export interface CommunityAddress {
  origin: string;
  websocket: string;
}

export function community_address(relay_url: string): CommunityAddress | undefined {
  const text = /^[a-z][a-z0-9+.-]*:\/\//i.test(relay_url.trim()) ? relay_url.trim() : `https://${relay_url.trim()}`;
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return undefined;
  }
  if (!["https:", "wss:"].includes(url.protocol) || url.hostname === "" || url.username || url.password) {
    return undefined;
  }
  return { origin: `https://${url.host}/`, websocket: `wss://${url.host}` };
}
