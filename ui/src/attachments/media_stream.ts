// Video and audio play through the core's loopback stream server, which asks the relay for the
// ranges the player seeks to. Its address is asked once.
import { commands } from "../commands/commands";

let base: Promise<string | null> | undefined;

export function stream_base(): Promise<string | null> {
  base ??= commands.media_stream_base().catch(() => null);
  return base;
}

export function stream_url(base: string, url: string): string {
  return base + encodeURIComponent(url);
}
