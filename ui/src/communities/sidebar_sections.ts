// The sections the person arranged their sidebar in ("channel-sections", sealed to them on the
// relay): named sections in their order, and which channel sits in which. Channels in no section
// stay under "Channels".
import type { Channel } from "./channels";

export const sections_key = "channel-sections";

export interface Section {
  id: string;
  name: string;
  order: number;
}

export interface SectionsPayload {
  version: 1;
  sections: Section[];
  assignments: Record<string, string>;
}

export const no_sections: SectionsPayload = { version: 1, sections: [], assignments: {} };

export function read_sections(decoded: unknown): SectionsPayload {
  const payload = (decoded as Record<string, unknown> | null)?.[sections_key] as Partial<SectionsPayload> | undefined;
  if (!payload || !Array.isArray(payload.sections) || !payload.assignments || typeof payload.assignments !== "object") return no_sections;
  const sections = payload.sections.filter(
    (section): section is Section => typeof section?.id === "string" && typeof section.name === "string" && typeof section.order === "number",
  );
  return { version: 1, sections, assignments: { ...payload.assignments } };
}

export interface SidebarGroup {
  section: Section | null;
  channels: Channel[];
}

export function arrange(channels: Channel[], payload: SectionsPayload): SidebarGroup[] {
  const sections = [...payload.sections].sort((a, b) => a.order - b.order);
  const known = new Set(sections.map((section) => section.id));
  const groups: SidebarGroup[] = sections.map((section) => ({
    section,
    channels: channels.filter((channel) => payload.assignments[channel.id] === section.id),
  }));
  groups.push({ section: null, channels: channels.filter((channel) => !known.has(payload.assignments[channel.id])) });
  return groups;
}

// The payload with the channel moved into the named section (made when new), or out of any.
export function move_to_section(payload: SectionsPayload, channel: string, section_name: string | null): SectionsPayload {
  const assignments = { ...payload.assignments };
  if (section_name === null || section_name.trim() === "") {
    delete assignments[channel];
    return { ...payload, assignments };
  }
  const name = section_name.trim();
  let section = payload.sections.find((known) => known.name === name);
  const sections = [...payload.sections];
  if (!section) {
    section = { id: crypto.randomUUID(), name, order: Math.max(0, ...sections.map((known) => known.order)) + 1 };
    sections.push(section);
  }
  assignments[channel] = section.id;
  return { version: 1, sections, assignments };
}
