// "Upload": an image file uploaded into the site's media, made an Image item,
// and this run's uploads of the site with how each went.
import { Upload } from "lucide-react";
import { useImagePicker, useUploads } from "../media";

export function UploadEntries({ siteId, onUploaded }: { siteId: string; onUploaded: (itemId: string) => void }) {
  const uploads = useUploads(siteId);
  const { pick, input } = useImagePicker(siteId, onUploaded);
  return (
    <section className="picker-section" aria-label="Upload">
      <h3 className="picker-heading">Upload</h3>
      <button type="button" className="picker-row" onClick={pick}>
        <Upload size={16} aria-hidden="true" />
        Upload image…
      </button>
      {input}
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
