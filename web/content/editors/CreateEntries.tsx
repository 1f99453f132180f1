// "Create": one "New {type label}" per type, each opening a new-item sheet.
import { Plus } from "lucide-react";

export function CreateEntries({ types, onCreate }: { types: { id: string; label: string }[]; onCreate: (typeId: string) => void }) {
  if (types.length === 0) return null;
  return (
    <section className="picker-section" aria-label="Create">
      <h3 className="picker-heading">Create</h3>
      {types.map((t) => (
        <button key={t.id} type="button" className="picker-row" onClick={() => onCreate(t.id)}>
          <Plus size={16} aria-hidden="true" />
          New {t.label}
        </button>
      ))}
    </section>
  );
}
