// "Upload": an image file uploaded into the site's media, made an Image item,
// and this run's uploads of the site with how each went.
import { Upload } from "lucide-react";
import { useRef } from "react";
import { uploadPicked, useUploads } from "../media";

export function UploadEntries({ siteId, onUploaded }: { siteId: string; onUploaded: (itemId: string) => void }) {
  const uploads = useUploads(siteId);
  const input = useRef<HTMLInputElement>(null);
  const picked = async (files: FileList | null) => {
    const file = files?.[0];
    // Emptied, so that the same file can be picked again.
    if (input.current) input.current.value = "";
    if (!file) return;
    const itemId = await uploadPicked(siteId, file);
    if (itemId) onUploaded(itemId);
  };
  return (
    <section className="picker-section" aria-label="Upload">
      <h3 className="picker-heading">Upload</h3>
      <button type="button" className="picker-row" onClick={() => input.current?.click()}>
        <Upload size={16} aria-hidden="true" />
        Upload image…
      </button>
      <input
        ref={input}
        type="file"
        accept="image/*"
        className="visually-hidden"
        tabIndex={-1}
        aria-label="Image file"
        onChange={(e) => void picked(e.target.files)}
      />
      {uploads.length > 0 && (
        <ul className="uploads" aria-label="Uploads">
          {uploads.map((u) => (
            <li key={u.id} className={`upload upload-${u.state}`}>
              <span className="upload-name">{u.name}</span>
              <span className={u.state === "error" ? "error-text" : "muted"}>
                {u.state === "uploading" ? "Uploading…" : u.state === "done" ? "Uploaded" : u.error || "Failed"}
              </span>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
