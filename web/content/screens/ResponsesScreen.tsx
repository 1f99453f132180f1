// A site's responses: what visitors sent through its forms, with a status,
// a private note, a reply by e-mail and deletion.
import { Mail, Trash2 } from "lucide-react";
import { useState, type ReactNode } from "react";
import { Link, useParams } from "react-router";
import { openUrl } from "../../host";
import { useAuthState, type EnquiryRecord, type Scalar } from "../../pod";
import { showNotification } from "../../storage";
import type { Doc } from "../../store";
import { BackLink, Button, Dialog, DialogClose, useAfter, useOneAtATime } from "../../ui";
import { localDateTime } from "../dates";
import { itemEntries, useFramedTypes } from "../editors/itemTitles";
import { inboxOf, refreshEnquiries, removeEnquiry, saveEnquiry, useResponses } from "../responses";
import { textOfValue } from "../titles";
import { pickValue } from "../values";
import { useSite, type SiteView } from "./useSite";

const STATUSES: { value: string; label: string }[] = [
  { value: "", label: "Unread" },
  { value: "replied", label: "Replied" },
  { value: "archived", label: "Archived" },
];

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

export function replyLink(email: string, message: string | undefined): string {
  const body = message ? `&body=${encodeURIComponent(message)}` : "";
  return `mailto:${encodeURIComponent(email)}?subject=Your%20enquiry${body}`;
}

const text = (value: Scalar | string[] | undefined): string | undefined =>
  value === undefined ? undefined : Array.isArray(value) ? value.join(", ") : String(value);

/** Texts of the site's items that responses refer to: titles, Form titles and Field labels. */
function useLabels(view: SiteView) {
  const docs = view.docs ?? [];
  const types = useFramedTypes(view.model, docs);
  const titles = new Map(itemEntries(docs, types, view.language, view.defaultLanguage).map((e) => [e.id, e.title]));
  const byId = new Map(docs.map((d) => [String(d["@id"]), d]));
  const say = (value: unknown) => textOfValue(value, view.language, view.defaultLanguage);
  return {
    itemTitle: (id: string) => titles.get(id) ?? "Missing item",
    form: (id: string): Doc | undefined => byId.get(id),
    formTitle: (id: string) => say(byId.get(id)?.title) || "Form response",
    fieldLabel: (id: string) => say(byId.get(id)?.label) || id,
  };
}

type Labels = ReturnType<typeof useLabels>;

function Detail({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="response-detail">
      <dt>{label}</dt>
      <dd>{children}</dd>
    </div>
  );
}

function ResponseBody({ record, labels }: { record: EnquiryRecord; labels: Labels }) {
  if (record.formId !== undefined) {
    const values = record.values ?? {};
    const form = labels.form(record.formId);
    const ordered = (Array.isArray(form?.fields) ? form.fields : form?.fields ? [form.fields] : [])
      .map((f) => (typeof f === "string" ? f : String((f as Record<string, unknown>)?.["@id"] ?? "")))
      .filter((id) => id in values);
    const rest = Object.keys(values).filter((key) => !ordered.includes(key));
    return (
      <dl className="response-details">
        {ordered.map((id) => (
          <Detail key={id} label={labels.fieldLabel(id)}>
            {text(values[id])}
          </Detail>
        ))}
        {rest.map((key) => (
          <Detail key={key} label={key}>
            {text(values[key])}
          </Detail>
        ))}
      </dl>
    );
  }
  const { fields } = record;
  const sent = localDateTime(fields.sentAt);
  return (
    <>
      {fields.message !== undefined && <p className="response-message">{text(fields.message)}</p>}
      <dl className="response-details">
        {fields.email !== undefined && <Detail label="Email">{text(fields.email)}</Detail>}
        {fields.phone !== undefined && <Detail label="Phone">{text(fields.phone)}</Detail>}
        {fields.preferredTimes !== undefined && <Detail label="Preferred times">{text(fields.preferredTimes)}</Detail>}
        {fields.regarding.length > 0 && <Detail label="Regarding">{fields.regarding.map(labels.itemTitle).join(", ")}</Detail>}
        {sent && <Detail label="Sent">{sent}</Detail>}
        {fields.sourcePage !== undefined && <Detail label="From">{text(fields.sourcePage)}</Detail>}
      </dl>
    </>
  );
}

interface Actions {
  busy: boolean;
  setStatus(record: EnquiryRecord, status: string | undefined): void;
  saveNote(record: EnquiryRecord, note: string): void;
  askDelete(urls: string[]): void;
}

function NoteForm({ record, actions }: { record: EnquiryRecord; actions: Actions }) {
  const stored = record.note ?? "";
  const [note, setNote] = useState(stored);
  const [was, setWas] = useState(stored);
  if (stored !== was) {
    setWas(stored);
    setNote(stored);
  }
  return (
    <form
      className="response-note"
      onSubmit={(e) => {
        e.preventDefault();
        if (note !== stored) actions.saveNote(record, note);
      }}
    >
      <textarea
        className="input"
        aria-label="Note"
        placeholder="Note (only you see this)"
        value={note}
        onChange={(e) => setNote(e.target.value)}
      />
      <div className="button-row">
        <Button type="submit" disabled={note === stored || actions.busy}>
          Save note
        </Button>
      </div>
    </form>
  );
}

function ResponseCard({
  record,
  labels,
  selected,
  onSelect,
  actions,
}: {
  record: EnquiryRecord;
  labels: Labels;
  selected: boolean;
  onSelect: (on: boolean) => void;
  actions: Actions;
}) {
  const unread = record.status === undefined;
  const name = record.formId !== undefined ? labels.formTitle(record.formId) : text(record.fields.name) || "Anonymous";
  const email = record.formId === undefined ? text(record.fields.email) : undefined;
  const received = localDateTime(record.receivedAt);
  return (
    <li className={unread ? "response unread" : "response"} aria-label={name}>
      <div className="response-head">
        <input type="checkbox" aria-label="Select response" checked={selected} onChange={(e) => onSelect(e.target.checked)} />
        <span className="response-title">
          <span className="response-name">{name}</span>
          {unread && <span className="badge">Unread</span>}
          <span className="row-subtitle">{received ? `Received ${received}` : "Received"}</span>
        </span>
        <select
          className="input response-status"
          aria-label="Status"
          value={record.status ?? ""}
          disabled={actions.busy}
          onChange={(e) => actions.setStatus(record, e.target.value || undefined)}
        >
          {STATUSES.map((s) => (
            <option key={s.value} value={s.value}>
              {s.label}
            </option>
          ))}
        </select>
        {email && (
          <a
            className="button secondary"
            href={replyLink(email, text(record.fields.message))}
            onClick={(e) => {
              e.preventDefault();
              openUrl(replyLink(email, text(record.fields.message))).catch((err) => console.error("[responses] couldn't open the mail handler", err));
            }}
          >
            <Mail size={16} aria-hidden="true" />
            Reply
          </a>
        )}
        <Button kind="destructive" disabled={actions.busy} onClick={() => actions.askDelete([record.url])}>
          <Trash2 size={16} aria-hidden="true" />
          Delete
        </Button>
      </div>
      <ResponseBody record={record} labels={labels} />
      <NoteForm record={record} actions={actions} />
    </li>
  );
}

function useActions(siteId: string, setSelected: (urls: string[]) => void) {
  const { busy, running, run } = useOneAtATime();
  const [confirming, setConfirming] = useState<string[]>();

  const actions: Actions = {
    busy,
    setStatus: (record, status) =>
      void run(async () => {
        const result = await saveEnquiry(siteId, record.url, status, record.note);
        if (result.ok) await refreshEnquiries(siteId);
        else showNotification("Couldn't save the status", { description: `status ${result.status}`, destructive: true, long: true });
      }),
    saveNote: (record, note) =>
      void run(async () => {
        const result = await saveEnquiry(siteId, record.url, record.status, note === "" ? undefined : note);
        if (result.ok) {
          await refreshEnquiries(siteId);
          showNotification("Note saved");
        } else {
          showNotification("Couldn't save the note", { description: `status ${result.status}`, destructive: true, long: true });
        }
      }),
    askDelete: (urls) => {
      if (!running() && urls.length > 0) setConfirming(urls);
    },
  };

  const deleteConfirmed = () =>
    void run(async () => {
      const urls = confirming ?? [];
      setConfirming(undefined);
      const failed: string[] = [];
      for (const url of urls) if (!(await removeEnquiry(siteId, url)).ok) failed.push(url);
      setSelected(failed);
      if (failed.length) {
        showNotification(`Couldn't delete ${plural(failed.length, "response", "responses")}`, { destructive: true, long: true });
      } else {
        showNotification(urls.length === 1 ? "Response deleted" : `${urls.length} responses deleted`);
      }
      await refreshEnquiries(siteId);
    });

  return { actions, confirming, setConfirming, deleteConfirmed };
}

export function ResponsesScreen() {
  const { siteId = "" } = useParams();
  const view = useSite(siteId);
  const { session } = useAuthState();
  const state = useResponses(siteId, true);
  const labels = useLabels(view);
  const [selected, setSelected] = useState<string[]>([]);
  const { actions, confirming, setConfirming, deleteConfirmed } = useActions(siteId, setSelected);
  const slow = useAfter(150);
  const base = `/sites/${encodeURIComponent(siteId)}`;
  const title = view.site ? pickValue(view.site.title, view.defaultLanguage, view.defaultLanguage) : undefined;
  const list = state?.list ?? [];
  const listed = new Set(list.map((r) => r.url));
  const chosen = selected.filter((url) => listed.has(url));
  const unread = list.filter((r) => r.status === undefined).length;

  let body: ReactNode;
  if (!view.site) {
    body = slow && <p className="muted screen-state">Loading…</p>;
  } else if (!inboxOf(view.site)) {
    body = (
      <p className="screen-state">
        Responses aren't set up for this site — turn on "Accept responses" on the <Link to={`${base}/publish`}>Publish screen</Link>.
      </p>
    );
  } else if (state?.error) {
    body = (
      <p className="screen-state">
        Couldn't read the inbox: {state.error}. {!session && "Sign in to read your enquiries."}
      </p>
    );
  } else if (list.length === 0) {
    body = !state || state.loading ? slow && <p className="muted screen-state">Loading…</p> : <p className="screen-state">No responses yet.</p>;
  } else {
    body = (
      <>
        <div className="responses-bar">
          <input
            type="checkbox"
            aria-label="Select all responses"
            checked={chosen.length === list.length}
            onChange={(e) => setSelected(e.target.checked ? list.map((r) => r.url) : [])}
          />
          <span>
            {plural(list.length, "response", "responses")}, {unread} unread
          </span>
          {chosen.length > 0 && (
            <Button kind="destructive" disabled={actions.busy} onClick={() => actions.askDelete(chosen)}>
              Delete {chosen.length} selected
            </Button>
          )}
        </div>
        <ul className="responses" aria-label="Responses">
          {list.map((record) => (
            <ResponseCard
              key={record.url}
              record={record}
              labels={labels}
              selected={chosen.includes(record.url)}
              onSelect={(on) => setSelected((now) => (on ? [...now, record.url] : now.filter((u) => u !== record.url)))}
              actions={actions}
            />
          ))}
        </ul>
      </>
    );
  }

  return (
    <section className="screen" aria-labelledby="responses-title">
      <BackLink to={base}>{typeof title === "string" && title !== "" ? title : "Site"}</BackLink>
      <header className="screen-header">
        <h1 id="responses-title">Responses</h1>
      </header>
      {body}
      <Dialog
        open={confirming !== undefined}
        onOpenChange={(open) => !open && setConfirming(undefined)}
        title="Delete"
        description={confirming?.length === 1 ? "Delete this response for good?" : `Delete ${confirming?.length ?? 0} responses for good?`}
        warning
      >
        <DialogClose asChild>
          <Button>Cancel</Button>
        </DialogClose>
        <Button kind="destructive" onClick={deleteConfirmed}>
          Delete
        </Button>
      </Dialog>
    </section>
  );
}
