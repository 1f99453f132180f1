// The local stack behind `./dev.sh run`: a Solid server (identity provider and
// pod, file backend), pouchdb-server and the sync server in front of it, all on
// 127.0.0.1 and inside the application data folder, so that they keep their data
// from one run to the next, and the published models and builders (hosting/models,
// hosting/builders) served as their publishers serve them. The first run makes a demo account. Once all three
// answer, the KELVANE_* settings that point the application at them are written
// to the file given with --env-out. SIGTERM or SIGINT stops them.
//
//   node tools/local-stack.mjs --env-out FILE [--sync-binary PATH]
import { spawn } from "node:child_process";
import { randomBytes } from "node:crypto";
import { chmod, mkdir, readFile, rename, writeFile } from "node:fs/promises";
import { homedir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";
import { startStaticHost } from "./static-host.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const { values: args } = parseArgs({
  options: {
    "env-out": { type: "string" },
    "sync-binary": { type: "string", default: path.join(root, "build", "kelvane-sync") },
  },
});
if (!args["env-out"]) {
  console.error("usage: node tools/local-stack.mjs --env-out FILE [--sync-binary PATH]");
  process.exit(2);
}

const dataHome = process.env.XDG_DATA_HOME || path.join(homedir(), ".local", "share");
const home = path.join(dataHome, "com.kelvane.app", "local-stack");
const stateFile = path.join(home, "stack.json");

// Fixed ports: the pod's addresses, WebIDs among them, are stored with the
// server's base URL, and sites pin their model's address on the model host.
// KELVANE_LOCAL_STACK_PORTS="solid,engine,sync[,models[,builders]]" picks others on the first run.
function firstPorts() {
  const given = (process.env.KELVANE_LOCAL_STACK_PORTS ?? "").split(",").map(Number);
  const usable = given.length >= 3 && given.length <= 5 && given.every((p) => p > 0 && p < 65536);
  const [solidPort, enginePort, syncPort, modelPort = 5987, builderPort = 5988] = usable ? given : [5980, 5986, 5985];
  return { solidPort, enginePort, syncPort, modelPort, builderPort };
}

async function readState() {
  try {
    return JSON.parse(await readFile(stateFile, "utf8"));
  } catch {
    return undefined;
  }
}

// It holds the engine's admin password and the demo account's: for this user's eyes only.
async function writeState(state) {
  const partial = `${stateFile}.partial`;
  await writeFile(partial, JSON.stringify(state, null, 2), { mode: 0o600 });
  await chmod(partial, 0o600);
  await rename(partial, stateFile);
}

const children = [];
let modelHost;
let builderHost;
let stopping = false;

function start(name, command, argv, options = {}) {
  const child = spawn(command, argv, { stdio: ["ignore", "pipe", "pipe"], ...options });
  let output = "";
  const keep = (d) => {
    output = (output + d).slice(-20_000);
  };
  child.stdout.on("data", keep);
  child.stderr.on("data", keep);
  child.on("exit", (code, signal) => {
    if (stopping) return;
    console.error(`local stack: ${name} stopped (${signal ?? code}):\n${output}`);
    void stopAll(1);
  });
  children.push({ name, child, output: () => output });
  return child;
}

async function waitUntilUp(name, url, child) {
  const deadline = Date.now() + 120_000;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`${name} exited`);
    try {
      if ((await fetch(url)).status < 500) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 200));
  }
  throw new Error(`${name} did not answer at ${url} within 120 s`);
}

async function stopAll(code) {
  if (stopping) return;
  stopping = true;
  // The gateway first, so that nothing reaches a stopped engine.
  for (const { child } of [...children].reverse()) {
    if (child.exitCode !== null || child.signalCode !== null) continue;
    const exited = new Promise((r) => child.once("exit", r));
    child.kill("SIGTERM");
    const late = setTimeout(() => child.kill("SIGKILL"), 12_000);
    await exited;
    clearTimeout(late);
  }
  await modelHost?.close();
  await builderHost?.close();
  process.exit(code);
}
process.on("SIGTERM", () => void stopAll(0));
process.on("SIGINT", () => void stopAll(0));

async function main() {
  await mkdir(path.join(home, "solid"), { recursive: true });
  await mkdir(path.join(home, "engine"), { recursive: true });
  // What the first run chose; `seeded` and `adminNamed` record the steps done, so that a run cut short repeats them.
  const state = (await readState()) ?? {
    ...firstPorts(),
    engineAdminPassword: randomBytes(18).toString("base64url"),
    demo: { email: "demo@example.org", password: randomBytes(9).toString("base64url"), pod: "demo" },
    seeded: false,
    adminNamed: false,
  };
  // Stacks made before the model host was part of them take its port now.
  state.modelPort ??= firstPorts().modelPort;
  state.builderPort ??= firstPorts().builderPort;
  await writeState(state);
  const solid = `http://localhost:${state.solidPort}/`;
  const engine = `http://127.0.0.1:${state.enginePort}/`;
  const sync = `http://127.0.0.1:${state.syncPort}`;
  modelHost = await startStaticHost(path.join(root, "hosting", "models"), { port: state.modelPort });
  builderHost = await startStaticHost(path.join(root, "hosting", "builders"), { port: state.builderPort });

  const solidArgs = [
    "-r", path.join(root, "tools", "bind-loopback.cjs"),
    path.join(root, "web", "node_modules", "@solid", "community-server", "bin", "server.js"),
    "-c", "@css:config/file-acp.json", "-f", path.join(home, "solid"),
    "-p", String(state.solidPort), "-b", solid, "-l", "warn",
  ];
  if (!state.seeded) {
    const seed = path.join(home, "seed.json");
    const { email, password, pod } = state.demo;
    await writeFile(seed, JSON.stringify([{ email, password, pods: [{ name: pod }] }]), { mode: 0o600 });
    solidArgs.push("--seedConfig", seed);
  }
  const solidServer = start("the Solid server", process.execPath, solidArgs);

  const engineServer = start(
    "pouchdb-server",
    process.execPath,
    [
      path.join(root, "web", "node_modules", "pouchdb-server", "bin", "pouchdb-server"),
      "--host", "127.0.0.1", "--port", String(state.enginePort), "--dir", path.join(home, "engine"), "-n", "--no-color",
    ],
    // Its log and /_config file go to its working folder.
    { cwd: path.join(home, "engine") },
  );
  await waitUntilUp("pouchdb-server", engine, engineServer);
  // Out of the box every local process is the engine's admin; the first run names one.
  if (!state.adminNamed) {
    const made = await fetch(`${engine}_config/admins/admin`, {
      method: "PUT",
      body: JSON.stringify(state.engineAdminPassword),
    });
    if (!made.ok) throw new Error(`pouchdb-server: naming its admin: ${made.status}`);
    await writeState({ ...state, adminNamed: true });
  }

  const gateway = start("the sync server", args["sync-binary"], ["--listen", `127.0.0.1:${state.syncPort}`], {
    env: {
      PATH: process.env.PATH,
      KELVANE_SYNC_ENGINE: `http://admin:${state.engineAdminPassword}@127.0.0.1:${state.enginePort}/`,
      KELVANE_SYNC_ISSUERS: solid,
    },
  });
  await waitUntilUp("the sync server", `${sync}/_health`, gateway);
  await waitUntilUp("the Solid server", `${solid}.account/`, solidServer);
  if (!state.seeded) await writeState({ ...(await readState()), seeded: true });

  const env = {
    KELVANE_ORLAVANID_ISSUER: solid,
    KELVANE_ORLAVANID_PAGE: `${solid}.account/`,
    KELVANE_SYNC_SERVER: sync,
    KELVANE_MODEL_HOST: modelHost.url,
    KELVANE_BUILDER_PUBLISHER_HOST: builderHost.url,
  };
  // Whole or not at all: the caller reads it as soon as it is there.
  await writeFile(`${args["env-out"]}.partial`, Object.entries(env).map(([k, v]) => `${k}=${v}\n`).join(""));
  await rename(`${args["env-out"]}.partial`, args["env-out"]);
  console.log(`== local stack: Solid server ${solid}, sync server ${sync} (engine ${engine}), models ${modelHost.url}, builders ${builderHost.url}, data in ${home}`);
  console.log(`== demo account: ${state.demo.email} / ${state.demo.password} (pod ${solid}${state.demo.pod}/)`);
}

main().catch((err) => {
  console.error(`local stack: ${err.message}`);
  for (const { name, output } of children) if (output()) console.error(`-- ${name}:\n${output()}`);
  void stopAll(1);
});
