// A folder served read-only on loopback, as a static web host serves it. The
// same server publishes the models in the local stack.
export { fileFor, startStaticHost, type StaticHost } from "../../../tools/static-host.mjs";
