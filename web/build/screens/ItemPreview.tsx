// An item page's Preview: the site's preview window opened on that item's page.
import { Eye } from "lucide-react";
import { Button } from "../../ui";
import { useSiteBuild } from "../flow/useSiteBuild";

export function ItemPreview({ siteId, itemId }: { siteId: string; itemId: string }) {
  const { controller, view } = useSiteBuild(siteId);
  return (
    <Button
      disabled={!view.currentBuilder || view.publishing}
      busy={view.building}
      busyText="Building…"
      onClick={() => void controller.preview(itemId)}
    >
      <Eye size={16} aria-hidden="true" />
      Preview
    </Button>
  );
}
