// The door check: proof on the live pod that anybody can post into an inbox
// and nobody but its owner can read, change or delete what landed there.
import { discard, JSON_LD, SPARQL_UPDATE, TURTLE, iriRef, type RequestFn } from "../../lib";
import { settings } from "../../host";
import { professionalServicesVocab } from "./records";

export interface CheckStep {
  step: string;
  status: number;
  ok: boolean;
  note?: string;
}

export interface DoorCheck {
  ok: boolean;
  steps: CheckStep[];
  memberUrl?: string;
  cleaned: boolean;
}

/** The steps that must pass for the inbox to count as safe. */
const REQUIRED = ["post", "get-container", "get-member", "put-member", "patch-member", "delete-member", "owner-list", "owner-read"];
const SKIPPED = "skipped — no member was created";

/** A request without credentials and without the cache: what anybody gets. */
export const anonymousFetch: RequestFn = (url, init = {}) => fetch(url, { ...init, credentials: "omit", cache: "no-store" });

const isOk = (status: number) => status >= 200 && status < 300;
const isRefused = (status: number) => status === 401 || status === 403 || status === 404;

function checkPredicate(): string {
  return iriRef(`${settings().vocabularyOrigin}/ns#enquiriesCheck`);
}

/** Status and answer of one request; a request that throws counts as status 0 with its text. */
async function attempt(request: RequestFn, url: string, init: RequestInit): Promise<{ status: number; res?: Response; note?: string }> {
  try {
    const res = await request(url, init);
    return { status: res.status, res };
  } catch (err) {
    return { status: 0, note: err instanceof Error ? err.message : String(err) };
  }
}

async function drained(result: Promise<{ status: number; res?: Response; note?: string }>) {
  const out = await result;
  await discard(out.res);
  return out;
}

export async function verifyEnquiries(
  container: string,
  options: { fetch: RequestFn; anonFetch?: RequestFn },
): Promise<DoorCheck> {
  const owner = options.fetch;
  const anon = options.anonFetch ?? anonymousFetch;
  const steps: CheckStep[] = [];
  const record = (step: string, status: number, ok: boolean, note?: string) => steps.push(note === undefined ? { step, status, ok } : { step, status, ok, note });
  const refusedStep = async (step: string, url: string, init: RequestInit) => {
    const { status, note } = await drained(attempt(anon, url, init));
    record(step, status, isRefused(status), note);
  };

  // 1. Anybody may post.
  const probe = {
    "@context": { "@vocab": professionalServicesVocab() },
    "@id": `urn:uuid:${crypto.randomUUID()}`,
    "@type": "Enquiry",
    name: "Enquiries check",
    message: "A door check run by the driftmark app; deleted right after.",
    sentAt: new Date().toISOString(),
  };
  const posted = await drained(
    attempt(anon, container, {
      method: "POST",
      headers: { "Content-Type": JSON_LD, Slug: `enquiries-check-${crypto.randomUUID().slice(0, 8)}` },
      body: JSON.stringify(probe),
    }),
  );
  let memberUrl: string | undefined;
  if (posted.res && isOk(posted.status)) {
    const location = posted.res.headers.get("location");
    if (location) memberUrl = new URL(location, container).toString();
    record("post", posted.status, !!memberUrl, memberUrl ? undefined : "the POST returned no Location header");
  } else {
    record("post", posted.status, false, posted.note);
  }

  // 2. Nobody may list the inbox.
  await refusedStep("get-container", container, { headers: { Accept: JSON_LD } });

  // 3. Nobody may read, replace, change or delete what landed.
  const memberStatement = `<> ${checkPredicate()} "probe" .`;
  const memberSteps: [string, RequestInit][] = [
    ["get-member", {}],
    ["put-member", { method: "PUT", headers: { "Content-Type": TURTLE }, body: `${memberStatement}\n` }],
    ["patch-member", { method: "PATCH", headers: { "Content-Type": SPARQL_UPDATE }, body: `INSERT DATA { ${memberStatement} }` }],
    ["delete-member", { method: "DELETE" }],
  ];
  for (const [step, init] of memberSteps) {
    if (memberUrl) await refusedStep(step, memberUrl, init);
    else record(step, 0, false, SKIPPED);
  }

  // 4. Appending to the container itself is what Append allows; recorded, never failed.
  const containerStatement = `${iriRef(container)} ${checkPredicate()} "enquiries check" .`;
  const patched = await drained(
    attempt(anon, container, { method: "PATCH", headers: { "Content-Type": SPARQL_UPDATE }, body: `INSERT DATA { ${containerStatement} }` }),
  );
  const containerPatched = isOk(patched.status);
  record(
    "patch-container",
    patched.status,
    true,
    containerPatched ? "allowed (recorded — insert-only patches on the container are expected under Append)" : "refused",
  );

  // 5. The owner still reads both.
  const listed = await drained(attempt(owner, container, { headers: { Accept: JSON_LD } }));
  record("owner-list", listed.status, isOk(listed.status), listed.note);
  if (memberUrl) {
    const read = await drained(attempt(owner, memberUrl, {}));
    record("owner-read", read.status, isOk(read.status), read.note);
  } else {
    record("owner-read", 0, false, SKIPPED);
  }

  // 6. The probe goes again.
  let cleaned = false;
  if (memberUrl) {
    const removed = await drained(attempt(owner, memberUrl, { method: "DELETE" }));
    cleaned = isOk(removed.status) || removed.status === 404;
    record("cleanup", removed.status, true, cleaned ? undefined : "the probe couldn't be deleted — remove it from the Enquiries section");
  }

  // 7. And so does the statement an allowed container patch added.
  if (containerPatched) {
    await drained(
      attempt(owner, container, { method: "PATCH", headers: { "Content-Type": SPARQL_UPDATE }, body: `DELETE DATA { ${containerStatement} }` }),
    );
  }

  const ok = REQUIRED.every((name) => steps.some((s) => s.step === name && s.ok));
  return memberUrl ? { ok, steps, memberUrl, cleaned } : { ok, steps, cleaned };
}

/** The failed steps other than the clean-up, for the switch's notification. */
export function doorCheckSummary(check: DoorCheck): string {
  const failed = check.steps.filter((s) => !s.ok && s.step !== "cleanup");
  if (failed.length === 0) return "the pod didn't behave as required";
  return failed.map((s) => `${s.step} → ${s.status === 0 ? "error" : s.status}`).join(", ");
}
