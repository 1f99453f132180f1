// Site Models: their files, contexts, types and fields, and versions.
export { fallbackContext, generateContext, modelFileContext, modelVocab, type Context, type TermDefinition } from "./context";
export { frameType } from "./frame";
export { integrityOf } from "./integrity";
export { graphNodes, hasType, refId } from "./nodes";
export { humanise } from "./label";
export {
  fieldsOfType,
  isTypeRange,
  modelHeader,
  settingsFields,
  typesOf,
  validateModel,
  type Field,
  type ModelDoc,
  type OntologyNode,
  type TypeNode,
} from "./model";
export { allRendersKnown, isTranslatable, KNOWN_RENDERS, RENDER_KINDS, renderKind, type RenderedField, type RenderKind } from "./render";
export { compareVersions, major, parseRange, parseVersion, satisfies, type Version } from "./version";
