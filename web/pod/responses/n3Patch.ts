// Changes to a response in the pod, written as Solid N3 Patch documents.
import { iriRef, XSD } from "../../lib";
import { professionalServicesVocab } from "./records";

export const N3_PATCH = "application/solid-n3-patch";
export const N3 = "text/n3";

const SOLID = "http://www.w3.org/ns/solid/terms#";

export type PatchField = "status" | "note" | "receivedAt";

export interface Statement {
  field: PatchField;
  value: string;
}

function literal(text: string): string {
  const escaped = text.replace(/[\\"\r\n\t]/g, (c) => ({ "\\": "\\\\", '"': '\\"', "\r": "\\r", "\n": "\\n", "\t": "\\t" })[c]!);
  return `"${escaped}"`;
}

function statement(subject: string, { field, value }: Statement): string {
  const typed = field === "receivedAt" ? "^^xsd:dateTime" : "";
  return `${iriRef(subject)} ps:${field} ${literal(value)}${typed} .`;
}

export function n3Patch(subject: string, deletes: Statement[], inserts: Statement[]): string {
  const lines = [
    `@prefix solid: ${iriRef(SOLID)}.`,
    `@prefix ps: ${iriRef(professionalServicesVocab())}.`,
    `@prefix xsd: ${iriRef(XSD)}.`,
    "",
    "_:patch a solid:InsertDeletePatch;",
  ];
  const clause = (name: string, list: Statement[]) =>
    `    solid:${name} { ${list.map((s) => statement(subject, s)).join(" ")} };`;
  if (deletes.length) lines.push(clause("deletes", deletes));
  if (inserts.length) lines.push(clause("inserts", inserts));
  lines.push("    .");
  return `${lines.join("\n")}\n`;
}
