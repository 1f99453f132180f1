// The agent's messages: the few protocol methods an agent needs, and the tools.
import { member } from "./arguments";
import { appContent, type AgentContent } from "./content";
import { DEFAULT_PROTOCOL_VERSION, failureText, METHOD_NOT_FOUND, PROTOCOL_VERSIONS, SERVER_INFO, type Outcome } from "./protocol";
import type { Tool } from "./tool";
import { TOOLS } from "./tools";

const textContent = (text: string) => [{ type: "text", text }];

async function callTool(tools: ReadonlyMap<string, Tool>, params: unknown, content: AgentContent): Promise<unknown> {
  const name = member(params, "name");
  const tool = typeof name === "string" ? tools.get(name) : undefined;
  try {
    if (!tool) throw new Error(`unknown tool: ${String(name)}`);
    const value = await tool.run(member(params, "arguments") ?? {}, content);
    return { content: textContent(JSON.stringify(value, null, 2) ?? "null") };
  } catch (err) {
    // A failed tool is the tool's answer, not a protocol error: the agent reads the text.
    return { isError: true, content: textContent(failureText(err)) };
  }
}

/** The answer to one message, or none (a notification of a method not offered). */
export async function handleMessage(
  message: unknown,
  content: AgentContent = appContent,
  tools: ReadonlyMap<string, Tool> = TOOLS,
): Promise<Outcome | undefined> {
  const method = member(message, "method");
  const params = member(message, "params") ?? {};
  switch (method) {
    case "initialize": {
      const asked = member(params, "protocolVersion");
      const protocolVersion = (PROTOCOL_VERSIONS as readonly unknown[]).includes(asked) ? asked : DEFAULT_PROTOCOL_VERSION;
      return { result: { protocolVersion, capabilities: { tools: {} }, serverInfo: { ...SERVER_INFO } } };
    }
    case "ping":
      return { result: {} };
    case "tools/list":
      return {
        result: {
          tools: [...tools.values()].map(({ name, description, inputSchema }) => ({ name, description, inputSchema })),
        },
      };
    case "tools/call":
      return { result: await callTool(tools, params, content) };
    default: {
      const id = member(message, "id");
      if (id === undefined || id === null) return undefined;
      return { error: { code: METHOD_NOT_FOUND, message: `method not found: ${String(method)}` } };
    }
  }
}
