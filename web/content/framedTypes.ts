// A model's types framed with their fields, once per model document: screens
// open again and again, and framing runs the JSON-LD processor.
import { fieldsOfType, frameType, type Field, type ModelDoc, type TypeNode } from "../model";

export interface FramedType {
  type: TypeNode;
  fields: Field[];
}

const pending = new WeakMap<ModelDoc, Map<string, Promise<FramedType>>>();
const done = new WeakMap<ModelDoc, Map<string, FramedType>>();

/** The type framed, from the cache when it was framed before. */
export function framedType(model: ModelDoc, typeId: string): Promise<FramedType> {
  let byType = pending.get(model);
  if (!byType) pending.set(model, (byType = new Map()));
  let found = byType.get(typeId);
  if (!found) {
    found = frameType(model, typeId).then((type) => {
      const framed = { type, fields: fieldsOfType(type) };
      let known = done.get(model);
      if (!known) done.set(model, (known = new Map()));
      known.set(typeId, framed);
      return framed;
    });
    // A failed framing is tried again next time rather than kept.
    found.catch(() => byType.delete(typeId));
    byType.set(typeId, found);
  }
  return found;
}

/** The type as framed before, at once; undefined when it has not been framed yet. */
export function framedTypeNow(model: ModelDoc, typeId: string): FramedType | undefined {
  return done.get(model)?.get(typeId);
}
