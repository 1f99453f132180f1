// The hidden file input that "Upload…" buttons open: the picked image is
// uploaded into the site's media, and a failure is shown.
import { useRef, type ReactElement } from "react";
import { uploadPicked } from "./media";

export function useImagePicker(siteId: string, onUploaded?: (itemId: string) => void): { pick: () => void; input: ReactElement } {
  const ref = useRef<HTMLInputElement>(null);
  const picked = async (files: FileList | null) => {
    const file = files?.[0];
    // Emptied, so that the same file can be picked again.
    if (ref.current) ref.current.value = "";
    if (!file) return;
    const itemId = await uploadPicked(siteId, file);
    if (itemId) onUploaded?.(itemId);
  };
  const input = (
    <input
      ref={ref}
      type="file"
      accept="image/*"
      className="visually-hidden"
      tabIndex={-1}
      aria-label="Image file"
      onChange={(e) => void picked(e.target.files)}
    />
  );
  return { pick: () => ref.current?.click(), input };
}
