// Names of the application's stores: their local databases, pod folders and
// databases on the sync server.

const GRAPH_PREFIX = "driftmark/";

export const SETTINGS_GRAPH = "driftmark/settings";

export function siteGraph(siteId: string): string {
  return GRAPH_PREFIX + siteId;
}

/** The store's name: its graph without "driftmark/". */
export function storeName(graph: string): string {
  return graph.startsWith(GRAPH_PREFIX) ? graph.slice(GRAPH_PREFIX.length) : graph;
}

/** The store's document container, relative to the pod storage root. */
export function containerOf(name: string): string {
  return `driftmark-data/${name}/`;
}

/** The store's file of the old single-file layout, relative to the pod storage root. */
export function archivePathOf(name: string): string {
  return `driftmark-archive/${name}-0.2.nq`;
}

async function hex40(text: string): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", new TextEncoder().encode(text)));
  let hex = "";
  for (const byte of digest.subarray(0, 20)) hex += byte.toString(16).padStart(2, "0");
  return hex;
}

/** The account's settings database on the sync server. */
export function settingsDatabaseName(webId: string): Promise<string> {
  return hex40(webId).then((hex) => `u-${hex}`);
}

/** A site's database on the sync server; the line feed keeps (webId, siteId) pairs apart. */
export function siteDatabaseName(webId: string, siteId: string): Promise<string> {
  return hex40(`${webId}\n${siteId}`).then((hex) => `s-${hex}`);
}
