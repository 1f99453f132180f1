// The media screen of a site: uploading images into the pod, the uploads of
// this run, and the site's Image items with their pictures.
import { Check, FileX, TriangleAlert, Trash2, Upload as UploadIcon } from "lucide-react";
import { useEffect, useState } from "react";
import { Link, useParams } from "react-router";
import { typesOf } from "../../model";
import { useAuthState } from "../../pod";
import { messageOf, showNotification } from "../../storage";
import type { Doc } from "../../store";
import { BackLink, Button, Dialog, DialogClose, Spinner, Tooltip, useAfter } from "../../ui";
import { deleteItem } from "../items";
import { deleteMediaFile, fileOfSiteMedia, mediaFolderOf, pictureSrc, siteDomain, useImagePicker, useUploads, type Upload } from "../media";
import { displayTitle } from "../titles";
import { pickValue } from "../values";
import { itemsOf, useFramedType, useSite } from "./useSite";

const NO_IMAGE_TYPE = "This site's ontology doesn't declare an Image type, so there's no media to collect.";
const SIGNED_OUT = "Sign in to upload images — they live in your pod, beside the site.";
const NO_IMAGES = "No images yet. Uploaded images live in your pod and survive every republish.";
const DELETE_ITEM_TEXT = "Delete this image item? It goes from the site's content; the uploaded file stays. This can't be undone.";
const DELETE_FILE_TEXT =
  "Delete the uploaded file for good? The image item stays, but its reference breaks — pages that show it lose the picture. This can't be undone.";

/** The media folder once known; none while signed out or until the pod has answered. */
function useMediaFolder(siteId: string, signedIn: boolean): string | undefined {
  const [folder, setFolder] = useState<{ siteId: string; url: string }>();
  useEffect(() => {
    if (!signedIn) return;
    let live = true;
    mediaFolderOf(siteId).then(
      (url) => live && url && setFolder({ siteId, url }),
      (err) => console.warn("[media] the media folder isn't known", err),
    );
    return () => {
      live = false;
    };
  }, [siteId, signedIn]);
  return signedIn && folder?.siteId === siteId ? folder.url : undefined;
}

export function MediaScreen() {
  const { siteId = "" } = useParams();
  const view = useSite(siteId);
  const slow = useAfter(150);
  const signedIn = useAuthState().session !== null;
  const base = `/sites/${encodeURIComponent(siteId)}`;
  const hasImageType = typesOf(view.model).some((t) => t["@id"] === "Image");
  const ready = view.docs !== undefined && view.model !== undefined;

  return (
    <section className="screen" aria-labelledby="media-title">
      <BackLink to={base}>Overview</BackLink>
      <header className="screen-header">
        <h1 id="media-title">Media</h1>
        {ready && hasImageType && signedIn && (
          <div className="actions">
            <UploadButton siteId={siteId} />
          </div>
        )}
      </header>
      {!ready ? (
        slow && <p className="muted screen-state">Loading…</p>
      ) : !hasImageType ? (
        <p className="empty">{NO_IMAGE_TYPE}</p>
      ) : (
        <MediaLibrary siteId={siteId} signedIn={signedIn} />
      )}
    </section>
  );
}

function UploadButton({ siteId }: { siteId: string }) {
  const { pick, input } = useImagePicker(siteId);
  return (
    <>
      <Button kind="primary" onClick={pick}>
        <UploadIcon size={16} aria-hidden="true" />
        Upload…
      </Button>
      {input}
    </>
  );
}

export function UploadsList({ uploads, label = "Uploads" }: { uploads: readonly Upload[]; label?: string }) {
  if (uploads.length === 0) return null;
  return (
    <ul className="uploads" aria-label={label}>
      {uploads.map((u) => (
        <li key={u.id} className={`upload upload-${u.state}`}>
          {u.state === "uploading" ? (
            <span role="img" aria-label="Uploading">
              <Spinner />
            </span>
          ) : u.state === "done" ? (
            <Check size={16} role="img" aria-label="Uploaded" />
          ) : (
            <TriangleAlert size={16} role="img" aria-label="Failed" />
          )}
          <span className="upload-name">{u.name}</span>
          {u.state === "error" && <span className="error-text">{u.error}</span>}
        </li>
      ))}
    </ul>
  );
}

type Pending = { kind: "item" | "file"; doc: Doc };

function MediaLibrary({ siteId, signedIn }: { siteId: string; signedIn: boolean }) {
  const view = useSite(siteId);
  const uploads = useUploads(siteId);
  const framed = useFramedType(view.model, "Image");
  const folder = useMediaFolder(siteId, signedIn);
  const [pending, setPending] = useState<Pending>();
  const [busy, setBusy] = useState(false);
  const images = itemsOf(view.docs).filter((d) => d["@type"] === "Image");
  const domain = siteDomain(view.site);
  const type = framed.state === "ready" ? framed.type : undefined;
  const fields = framed.state === "ready" ? framed.fields : [];
  const base = `/sites/${encodeURIComponent(siteId)}`;

  const confirm = async () => {
    if (!pending || busy) return;
    setBusy(true);
    const { kind, doc } = pending;
    try {
      if (kind === "item") {
        await deleteItem(siteId, String(doc["@id"]));
      } else {
        await deleteMediaFile(siteId, doc.file, folder ?? "", domain);
        showNotification("File deleted", { description: "The image item still points at it — delete that too if it's done." });
      }
    } catch (err) {
      showNotification(kind === "item" ? "Couldn't delete the image" : "Couldn't delete the file", {
        description: messageOf(err),
        destructive: true,
        long: true,
      });
    } finally {
      setBusy(false);
      setPending(undefined);
    }
  };

  return (
    <>
      <UploadsList uploads={uploads} />
      {!signedIn && (
        <div className="empty-state">
          <p>{SIGNED_OUT}</p>
          <Link className="button secondary" to="/login">
            Sign in
          </Link>
        </div>
      )}
      {signedIn && images.length === 0 && <p className="empty">{NO_IMAGES}</p>}
      {images.length > 0 && (
        <ul className="media-grid" aria-label="Images">
          {images.map((doc) => (
            <MediaCard
              key={String(doc["@id"])}
              doc={doc}
              to={`${base}/Image/${encodeURIComponent(String(doc["@id"]))}`}
              title={type ? displayTitle(doc, type, fields, view.language, view.defaultLanguage) : undefined}
              alt={altOf(doc, view.language, view.defaultLanguage)}
              tools={folder !== undefined && fileOfSiteMedia(doc.file, folder, domain) !== undefined}
              onDelete={(kind) => setPending({ kind, doc })}
            />
          ))}
        </ul>
      )}
      <Dialog
        open={pending !== undefined}
        onOpenChange={(open) => !open && !busy && setPending(undefined)}
        title={pending?.kind === "file" ? "Delete file" : "Delete image"}
        description={pending?.kind === "file" ? DELETE_FILE_TEXT : DELETE_ITEM_TEXT}
        warning
      >
        <DialogClose asChild>
          <Button disabled={busy}>Cancel</Button>
        </DialogClose>
        <Button kind="destructive" busy={busy} busyText="Deleting…" onClick={() => void confirm()}>
          Delete
        </Button>
      </Dialog>
    </>
  );
}

function altOf(doc: Doc, language: string, defaultLanguage: string): string | undefined {
  const alt = pickValue(doc.alt, language, defaultLanguage);
  return typeof alt === "string" && alt.trim() !== "" ? alt : undefined;
}

function MediaCard({
  doc,
  to,
  title,
  alt,
  tools,
  onDelete,
}: {
  doc: Doc;
  to: string;
  title: string | undefined;
  alt: string | undefined;
  tools: boolean;
  onDelete: (kind: "item" | "file") => void;
}) {
  return (
    <li className="media-card">
      <Link className="media-link" to={to}>
        <Picture file={doc.file} alt={alt ?? title ?? ""} fallback={alt ?? title ?? "Image"} />
        <span className="media-title">{title}</span>
      </Link>
      {tools && (
        <div className="media-tools">
          <Tooltip text="Delete the image item">
            <button type="button" className="icon-button" aria-label="Delete the image item" onClick={() => onDelete("item")}>
              <Trash2 size={16} aria-hidden="true" />
            </button>
          </Tooltip>
          <Tooltip text="Delete the uploaded file">
            <button type="button" className="icon-button" aria-label="Delete the uploaded file" onClick={() => onDelete("file")}>
              <FileX size={16} aria-hidden="true" />
            </button>
          </Tooltip>
        </div>
      )}
    </li>
  );
}

/** The picture, loaded when it scrolls near; an address that isn't http(s) or fails to load shows the fallback text. */
function Picture({ file, alt, fallback }: { file: unknown; alt: string; fallback: string }) {
  const src = pictureSrc(file);
  const [failed, setFailed] = useState<string>();
  if (src === undefined || failed === src) return <span className="media-fallback">{fallback}</span>;
  return <img className="media-picture" src={src} alt={alt} loading="lazy" decoding="async" onError={() => setFailed(src)} />;
}
