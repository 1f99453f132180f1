// The agent endpoint's web side: the bridge, the message handler and its tools.
export { endpointStatus, PREFERENCE_KEY, setEndpointEnabled, startAgentBridge, storedPreference, type EndpointStatus } from "./bridge";
export type { AgentContent } from "./content";
export { handleMessage } from "./handler";
export { DEFAULT_PROTOCOL_VERSION, PROTOCOL_VERSIONS, SERVER_INFO, type Outcome } from "./protocol";
export { TOOLS } from "./tools";
