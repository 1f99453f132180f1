// Application updates: the automatic check once a day at start, and the
// manual check of the Settings screen. Both download through the host's
// updater, which verifies the download's signature before installing it.
import { onUpdaterDownload, platformKind, restart, updaterCheck, updaterDownloadAndInstall, type AppUpdate, type UpdateDownloadEvent } from "../host";
import { messageOf, showNotification } from "../storage";

export const CHECK_DATE_KEY = "driftmark.appCheck";

const MEGABYTE = 1024 * 1024;

/** The calendar date (UTC) the check-date key compares against. */
export const checkDate = (now: Date = new Date()) => now.toISOString().slice(0, 10);

type DateStore = Pick<Storage, "getItem" | "setItem">;

/**
 * Whether the automatic check should run today. The date is stored before the
 * check, so a check that fails is not repeated the same day.
 */
export function claimToday(store: DateStore | undefined, today: string): boolean {
  let last: string | null = null;
  try {
    last = store?.getItem(CHECK_DATE_KEY) ?? null;
  } catch {
    // An unreadable date counts as no check yet.
  }
  if (last === today) return false;
  try {
    store?.setItem(CHECK_DATE_KEY, today);
  } catch {
    // Checking again tomorrow is still right; only today's second start checks twice.
  }
  return true;
}

/** Counts downloaded bytes; every "Started" begins a new count. */
export function downloadCounter(report: (total: number) => void): (event: UpdateDownloadEvent) => void {
  let total = 0;
  return (event) => {
    if (event.event === "Started") total = 0;
    else if (event.event === "Progress") {
      total += event.data.chunkLength;
      report(total);
    }
  };
}

function localStorageOrNone(): Storage | undefined {
  try {
    return globalThis.localStorage ?? undefined;
  } catch {
    return undefined;
  }
}

async function downloadAndInstall(): Promise<void> {
  const count = downloadCounter((total) => console.info(`[updater] downloaded ${(total / MEGABYTE).toFixed(1)} MB`));
  const stop = await onUpdaterDownload(count);
  try {
    await updaterDownloadAndInstall();
  } finally {
    stop();
  }
}

// A system package's executable is not ours to replace.
function leftToPackageManager(update: AppUpdate): boolean {
  if (update.installable) return false;
  showNotification(`Kelvane ${update.version} is available`, { description: "Your package manager updates it.", long: true });
  return true;
}

/** Once a day, at start; reports nothing but a successful install. */
export async function automaticUpdateCheck(): Promise<void> {
  try {
    if ((await platformKind()) !== "desktop") return;
    if (!claimToday(localStorageOrNone(), checkDate())) return;
    const update = await updaterCheck();
    if (!update || leftToPackageManager(update)) return;
    await downloadAndInstall();
    showNotification(`Kelvane ${update.version} installed`, { description: "Relaunch to use it", long: true });
  } catch (err) {
    console.warn("[updater] update check failed", err);
  }
}

/** "Check for updates": installs what it finds and restarts into it. */
export async function manualUpdateCheck(): Promise<void> {
  try {
    if ((await platformKind()) !== "desktop") return;
    const update = await updaterCheck();
    if (!update) {
      showNotification("Up to date");
      return;
    }
    if (leftToPackageManager(update)) return;
    await downloadAndInstall();
    await restart();
  } catch (err) {
    showNotification("Couldn't update the app", { description: messageOf(err), destructive: true, long: true });
  }
}
