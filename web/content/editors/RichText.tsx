// Rich text: HTML written in TipTap, where "@" mentions an item of the site as
// `<a data-ref="{id}">{title}</a>`; shown read-only, a reference opens its item.
import * as Dialog from "@radix-ui/react-dialog";
import Mention from "@tiptap/extension-mention";
import Placeholder from "@tiptap/extension-placeholder";
import { EditorContent, useEditor, type Editor } from "@tiptap/react";
import StarterKit from "@tiptap/starter-kit";
import { AtSign, Bold, Italic, List } from "lucide-react";
import { useEffect, useMemo, useRef, useState, type MouseEvent } from "react";
import { useNavigate, useParams } from "react-router";
import { STYLE_NONCE } from "../../ui";
import { sanitizedHtml, type EditorProps } from "../fields";
import { readItem } from "../items";
import { linkReferences, refreshReferenceTitles, richTextPlain } from "../richText";
import { useSite } from "../screens/useSite";
import { displayTitle } from "../titles";
import { CreateEntries } from "./CreateEntries";
import { useSiteItems, type ItemEntry } from "./itemTitles";
import { useItemSheet } from "./sheets";

const PLACEHOLDER = "Write… type @ to mention an item";

type Range = { from: number; to: number };

// The mention node, stored as an anchor with `data-ref` (not TipTap's own span).
const Reference = Mention.extend({
  addAttributes() {
    return {
      id: { default: null, parseHTML: (el) => el.getAttribute("data-ref"), renderHTML: (attrs) => ({ "data-ref": attrs.id }) },
      label: { default: null, parseHTML: (el) => el.textContent, renderHTML: () => ({}) },
    };
  },
  parseHTML() {
    // Above the link mark, so a reference is never read as a plain link.
    return [{ tag: "a[data-ref]", priority: 1000 }];
  },
  renderHTML({ node, HTMLAttributes }) {
    return ["a", HTMLAttributes, String(node.attrs.label ?? "")];
  },
  renderText({ node }) {
    return String(node.attrs.label ?? "");
  },
});

function MentionPicker({
  open,
  entries,
  listed,
  onChoose,
  onCreate,
  onClose,
}: {
  open: boolean;
  entries: ItemEntry[];
  listed: { id: string; label: string }[];
  onChoose: (entry: ItemEntry) => void;
  onCreate: (typeId: string) => void;
  onClose: () => void;
}) {
  const [query, setQuery] = useState("");
  useEffect(() => {
    if (open) setQuery("");
  }, [open]);
  const q = query.trim().toLowerCase();
  const found = entries.filter((e) => e.title.toLowerCase().includes(q));
  return (
    <Dialog.Root open={open} onOpenChange={(o) => !o && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="dialog-overlay" />
        <Dialog.Content className="picker" aria-describedby={undefined}>
          <Dialog.Title className="picker-title">Mention</Dialog.Title>
          <input
            className="input"
            type="search"
            aria-label="Search items…"
            placeholder="Search items…"
            value={query}
            onChange={(e) => setQuery(e.target.value)}
          />
          <section className="picker-section" aria-label="Items">
            <h3 className="picker-heading">{found.length === 1 ? "1 item" : `${found.length} items`}</h3>
            {found.length === 0 && <p className="muted">No matches</p>}
            {found.map((e) => (
              <button key={e.id} type="button" className="picker-row" onClick={() => onChoose(e)}>
                <span className="row-title">{e.title}</span>
                <span className="badge">{e.typeLabel}</span>
              </button>
            ))}
          </section>
          <CreateEntries types={listed} onCreate={onCreate} />
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

function Toolbar({ editor, onMention }: { editor: Editor | null; onMention: () => void }) {
  const tools = [
    { label: "Bold", Icon: Bold, run: () => editor?.chain().focus().toggleBold().run(), on: editor?.isActive("bold") },
    { label: "Italic", Icon: Italic, run: () => editor?.chain().focus().toggleItalic().run(), on: editor?.isActive("italic") },
    { label: "Bulleted list", Icon: List, run: () => editor?.chain().focus().toggleBulletList().run(), on: editor?.isActive("bulletList") },
  ];
  return (
    <div className="editor-toolbar" role="toolbar" aria-label="Formatting">
      {tools.map(({ label, Icon, run, on }) => (
        <button key={label} type="button" className="icon-button" aria-label={label} title={label} aria-pressed={!!on} onClick={run}>
          <Icon size={16} aria-hidden="true" />
        </button>
      ))}
      <button type="button" className="icon-button" aria-label="Mention an item" title="Mention an item" onClick={onMention}>
        <AtSign size={16} aria-hidden="true" />
      </button>
    </div>
  );
}

export function RichTextEditor({ id, labelId, field, value, placeholder, touched }: EditorProps) {
  const initial = typeof value === "string" ? value : "";
  // Stored rich text comes from other devices, imports and agents: the editor is given it sanitised.
  const safeInitial = useMemo(() => sanitizedHtml(initial), [initial]);
  const { view, types, entries, listed, ready } = useSiteItems();
  const openSheet = useItemSheet();
  const [html, setHtml] = useState(initial);
  const [picker, setPicker] = useState<{ range?: Range } | null>(null);
  const openPicker = useRef((range?: Range) => setPicker({ range }));
  const edited = useRef(false);

  const editor = useEditor({
    // TipTap's own style element, allowed by this load's nonce.
    injectNonce: STYLE_NONCE,
    extensions: [
      StarterKit.configure({ link: { openOnClick: false } }),
      Placeholder.configure({ placeholder: placeholder ? richTextPlain(placeholder) || PLACEHOLDER : PLACEHOLDER }),
      Reference.configure({
        suggestion: {
          char: "@",
          items: () => [],
          render: () => ({ onStart: (props) => openPicker.current(props.range) }),
        },
      }),
    ],
    content: safeInitial,
    editorProps: {
      attributes: { id, "aria-labelledby": labelId, role: "textbox", "aria-multiline": "true", class: "rich-text-input" },
    },
    onUpdate: ({ editor }) => {
      edited.current = true;
      setHtml(editor.isEmpty ? "" : editor.getHTML());
      touched();
    },
  });

  // When the editor opens, references read the items' current titles.
  useEffect(() => {
    if (!editor || !ready || edited.current || initial === "") return;
    const titles = new Map(entries.map((e) => [e.id, e.title]));
    const fresh = sanitizedHtml(refreshReferenceTitles(initial, (ref) => titles.get(ref)));
    if (fresh !== safeInitial) {
      editor.commands.setContent(fresh, { emitUpdate: false });
      setHtml(editor.getHTML());
    }
  }, [editor, ready]);

  function insert(entry: { id: string; title: string }, range?: Range) {
    if (!editor) return;
    const content = [
      { type: "mention", attrs: { id: entry.id, label: entry.title } },
      { type: "text", text: " " },
    ];
    const chain = editor.chain().focus();
    (range ? chain.insertContentAt(range, content) : chain.insertContent(content)).run();
  }

  function choose(entry: ItemEntry) {
    const range = picker?.range;
    setPicker(null);
    insert(entry, range);
  }

  async function create(typeId: string) {
    const range = picker?.range;
    setPicker(null);
    const saved = await openSheet({ typeId });
    if (!saved) return;
    const doc = await readItem(view.siteId, saved).catch(() => undefined);
    const framed = types.get(typeId);
    insert({ id: saved, title: displayTitle(doc, framed?.type ?? { "@id": typeId }, framed?.fields ?? [], view.language, view.defaultLanguage) }, range);
  }

  return (
    <div className="rich-text">
      <Toolbar editor={editor} onMention={() => openPicker.current(undefined)} />
      <EditorContent editor={editor} />
      <input type="hidden" name={field["@id"]} value={html} />
      <MentionPicker
        open={picker !== null}
        entries={entries}
        listed={listed}
        onChoose={choose}
        onCreate={(typeId) => void create(typeId)}
        onClose={() => setPicker(null)}
      />
    </div>
  );
}

/** Rich text read-only; a click on a reference opens the item it names. */
export function RichTextView({ html }: { html: string }) {
  const navigate = useNavigate();
  const { siteId = "" } = useParams();
  const { docs } = useSite(siteId);
  const pathOf = (ref: string | null) => {
    const doc = docs?.find((d) => d["@id"] === ref);
    return doc && typeof doc["@type"] === "string"
      ? `/sites/${encodeURIComponent(siteId)}/${encodeURIComponent(doc["@type"])}/${encodeURIComponent(String(ref))}`
      : undefined;
  };
  // References become real links to their items, so the keyboard reaches them too;
  // the sanitiser comes last, so nothing reaches the page past it.
  const safe = useMemo(() => sanitizedHtml(linkReferences(html, pathOf)), [html, docs]);
  const open = (e: MouseEvent<HTMLDivElement>) => {
    const anchor = (e.target as Element).closest("a[data-ref]");
    if (!anchor) return;
    e.preventDefault();
    const path = pathOf(anchor.getAttribute("data-ref"));
    if (path) navigate(path);
  };
  return <div className="prose rich-text-view" onClick={open} dangerouslySetInnerHTML={{ __html: safe }} />;
}
