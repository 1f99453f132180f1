// A tool's definition and the set they form. The schemas are what agents are
// shown; each tool tests its own arguments.
import type { AgentContent } from "./content";

export interface Property {
  type: "string" | "object";
  description: string;
}

export interface InputSchema {
  type: "object";
  properties: Record<string, Property>;
  required?: string[];
  additionalProperties: false;
}

export interface Tool {
  name: string;
  description: string;
  inputSchema: InputSchema;
  run(args: unknown, content: AgentContent): Promise<unknown>;
}

export interface ToolDefinition {
  name: string;
  description: string;
  properties?: Record<string, Property>;
  required?: string[];
  run: Tool["run"];
}

export const text = (description: string): Property => ({ type: "string", description });
export const object = (description: string): Property => ({ type: "object", description });

export function defineTool({ name, description, properties = {}, required = [], run }: ToolDefinition): Tool {
  const inputSchema: InputSchema = {
    type: "object",
    properties,
    ...(required.length > 0 ? { required } : {}),
    additionalProperties: false,
  };
  return { name, description, inputSchema, run };
}

/** The tools by name, in the given order; a name given twice is refused. */
export function toolSet(tools: readonly Tool[]): ReadonlyMap<string, Tool> {
  const set = new Map<string, Tool>();
  for (const tool of tools) {
    if (set.has(tool.name)) throw new Error(`the tool ${tool.name} is defined twice`);
    set.set(tool.name, tool);
  }
  return set;
}
