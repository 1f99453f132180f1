// Synchronisation: its status, the sync server, conflicts and notices.
import { useState, type FormEvent } from "react";
import { localDateTime } from "../../content";
import { confirmDialog } from "../../host";
import { useAuthState } from "../../pod";
import {
  clearDeviceData,
  clearNotices,
  messageOf,
  setSyncServerAddress,
  showNotification,
  syncServerAddress,
  useStorageState,
  type ReviewEntry,
} from "../../storage";
import { Button, Field, LiteralInput, useOneAtATime } from "../../ui";
import { ConflictReview } from "./ConflictReview";
import { syncLine } from "./syncLine";

function ClearDeviceData({ account }: { account: string }) {
  const { busy, run } = useOneAtATime();

  const clear = () =>
    run(async () => {
      try {
        const agreed = await confirmDialog(
          `Remove everything driftmark keeps on this device, including ${account}'s sites? Whatever that account synced is still in its pod and on the sync server; anything it never synced is lost.`,
          { title: "Clear this device's data" },
        );
        if (!agreed) return;
        await clearDeviceData();
        showNotification("This device's data was cleared", { description: "Your own sites sync down now." });
      } catch (err) {
        showNotification("Couldn't clear this device's data", { description: messageOf(err), destructive: true, long: true });
      }
    });

  return (
    <Button kind="destructive" busy={busy} disabled={busy} onClick={() => void clear()}>
      Clear this device's data
    </Button>
  );
}

function StatusLine() {
  const { otherAccount, syncStatus } = useStorageState();
  const { session } = useAuthState();
  const line = syncLine({ otherAccount, syncStatus, serverAddress: syncServerAddress(), signedIn: session !== null });
  if (line.kind !== "other-account") return <p className="settings-sync-status">{line.text}</p>;
  return (
    <div className="settings-line">
      <p className="settings-sync-status">
        Not syncing: this device holds another account's data (<code>{line.account}</code>).
      </p>
      <ClearDeviceData account={line.account} />
    </div>
  );
}

function ServerForm() {
  const [text, setText] = useState(syncServerAddress);
  const [error, setError] = useState<string>();

  function save(e: FormEvent): void {
    e.preventDefault();
    const before = syncServerAddress();
    try {
      // A changed address reloads the stores, which restarts synchronisation.
      setSyncServerAddress(text);
    } catch (err) {
      setError(messageOf(err));
      return;
    }
    setError(undefined);
    const now = syncServerAddress();
    setText(now);
    if (now === before) return;
    if (text.trim() === "") showNotification("Sync server cleared");
    else showNotification("Sync server saved", { description: now });
  }

  return (
    <form className="form settings-server" aria-label="Sync server" onSubmit={save} noValidate>
      <Field label="Sync server" error={error}>
        {(id) => (
          <LiteralInput
            id={id}
            type="url"
            placeholder="https://…"
            invalid={Boolean(error)}
            value={text}
            onChange={(e) => setText(e.target.value)}
          />
        )}
      </Field>
      <p className="field-note">Every device must use the same server to see each other's changes.</p>
      <div className="actions">
        <Button kind="primary" type="submit">
          Save
        </Button>
      </div>
    </form>
  );
}

function Conflicts() {
  const { conflicts } = useStorageState();
  const [reviewing, setReviewing] = useState<ReviewEntry>();
  if (conflicts.length === 0 && !reviewing) return null;
  return (
    <>
      {conflicts.length > 0 && (
        <>
          <h3>Conflicts</h3>
          <ul className="rows" aria-label="Conflicts">
            {conflicts.map((c) => (
              <li className="row" key={`${c.siteId}\n${c.id}`}>
                <span className="row-title">{`${c.label}: ${c.id}`}</span>
                <Button onClick={() => setReviewing(c)}>Review</Button>
              </li>
            ))}
          </ul>
        </>
      )}
      {reviewing && <ConflictReview siteId={reviewing.siteId} id={reviewing.id} onClose={() => setReviewing(undefined)} />}
    </>
  );
}

function Notices() {
  const { syncNotices } = useStorageState();
  if (syncNotices.length === 0) return <p className="muted">No sync problems.</p>;
  return (
    <div className="settings-notices">
      <ul className="notice-list" aria-label="Sync problems">
        {syncNotices.map((n) => (
          <li key={n.id} className="notice" data-level={n.level}>
            <span className="badge">{n.level}</span>
            <time dateTime={n.at}>{localDateTime(n.at)}</time>
            <span className="notice-message">{n.message}</span>
          </li>
        ))}
      </ul>
      <Button onClick={clearNotices}>Clear</Button>
    </div>
  );
}

export function SyncSection() {
  return (
    <section className="settings-section" aria-labelledby="settings-sync">
      <h2 id="settings-sync">Sync</h2>
      <StatusLine />
      <ServerForm />
      <Conflicts />
      <Notices />
    </section>
  );
}
