// Leaf helpers shared by every subsystem; nothing here imports another web folder.
export { decodeBase64, encodeBase64 } from "./base64";
export { canonize, compact, expand, flatten, frame, fromRDF, refuseRemoteDocuments, toRDF, type JsonObject, type Options } from "./jsonld";
export { contentTypeFor, JSON_LD, NQUADS, SPARQL_UPDATE, TURTLE } from "./contentType";
export { encodePath, encodeSegment, iriRef } from "./iri";
export { isPlainHttpElsewhere } from "./plainHttp";
export { openDatabase, type OpenOptions } from "./indexedDb";
export { hasLink, linkEntries, type LinkEntry } from "./link";
export { asList } from "./list";
export { containersAbove, findStorageRoot, type StorageRoot } from "./profile";
export { bodyExcerpt, discard, type RequestFn } from "./request";
export { XSD } from "./xsd";
