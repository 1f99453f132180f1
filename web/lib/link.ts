// HTTP Link headers: each entry's target and its relation types.

export interface LinkEntry {
  target: string;
  rels: string[];
}

export function linkEntries(header: string | null): LinkEntry[] {
  if (!header) return [];
  const out: LinkEntry[] = [];
  // Entries are "<target>; param=value; ..." separated by commas outside <...>.
  for (const m of header.matchAll(/<([^>]*)>([^<]*)/g)) {
    const rel = /;\s*rel\s*=\s*(?:"([^"]*)"|([^;,\s]+))/i.exec(m[2]);
    const rels = (rel?.[1] ?? rel?.[2] ?? "").split(/\s+/).filter(Boolean);
    out.push({ target: m[1], rels });
  }
  return out;
}

/** Whether the header has an entry with this target and relation. */
export function hasLink(header: string | null, target: string, rel: string): boolean {
  return linkEntries(header).some((e) => e.target === target && e.rels.includes(rel));
}
