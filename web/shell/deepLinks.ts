// Install links the operating system hands the application: the ones it was
// opened with, then the ones that arrive while it runs.
import { deepLinkGetCurrent, onDeepLink } from "../host";
import { installPath, parseInstallLink } from "./installLink";

type Go = (path: string) => void;

let go: Go | undefined;
const waiting: string[] = [];
let started = false;

function open(links: unknown): void {
  if (!Array.isArray(links)) return;
  for (const text of links) {
    const link = typeof text === "string" ? parseInstallLink(text) : undefined;
    if (!link) continue;
    if (go) go(installPath(link));
    else waiting.push(installPath(link));
  }
}

/** Where links lead once the router is up; links that came before it are opened now. */
export function setLinkNavigator(fn: Go | undefined): void {
  go = fn;
  if (fn) for (const path of waiting.splice(0)) fn(path);
}

/** Once per run; the deep-link service's failures are ignored. */
export function startDeepLinks(): void {
  if (started) return;
  started = true;
  deepLinkGetCurrent().then(open, () => {});
  onDeepLink(open).catch(() => {});
}
