// Markdown source in CodeMirror, with a small toolbar and live counts; the form
// gets the source through a hidden input.
import { defaultKeymap, history, historyKeymap } from "@codemirror/commands";
import { markdown } from "@codemirror/lang-markdown";
import { EditorSelection, EditorState } from "@codemirror/state";
import { EditorView, keymap, placeholder as placeholderText } from "@codemirror/view";
import { Bold, Heading, Italic, Link, List } from "lucide-react";
import { memo, useEffect, useRef, useState, type ReactNode, type RefObject } from "react";
import { STYLE_NONCE, Tooltip } from "../../ui";
import { textOf } from "./TextEditors";
import type { EditorProps } from "./types";

/** Words and characters of a text, as the counter under the editor shows them. */
export function statistics(text: string): { words: number; characters: number } {
  const words = text.trim() === "" ? 0 : text.trim().split(/\s+/).length;
  return { words, characters: Array.from(text).length };
}

const plural = (n: number, one: string) => `${n} ${one}${n === 1 ? "" : "s"}`;

/** Wraps each selection in `before`/`after` (or inserts them around a placeholder word). */
function wrap(view: EditorView, before: string, after: string, empty: string) {
  view.dispatch(
    view.state.changeByRange((range) => {
      const text = view.state.sliceDoc(range.from, range.to) || empty;
      const insert = before + text + after;
      return {
        changes: { from: range.from, to: range.to, insert },
        range: EditorSelection.range(range.from + before.length, range.from + before.length + text.length),
      };
    }),
  );
  view.focus();
}

/** Puts `prefix` at the start of every line the selection touches. */
function prefixLines(view: EditorView, prefix: string) {
  const { state } = view;
  const changes = [];
  const seen = new Set<number>();
  for (const range of state.selection.ranges) {
    for (let pos = range.from; pos <= range.to; ) {
      const line = state.doc.lineAt(pos);
      if (!seen.has(line.from) && !line.text.startsWith(prefix)) changes.push({ from: line.from, insert: prefix });
      seen.add(line.from);
      pos = line.to + 1;
    }
  }
  view.dispatch({ changes });
  view.focus();
}

function ToolButton({ label, icon, onPress }: { label: string; icon: ReactNode; onPress: () => void }) {
  return (
    <Tooltip text={label}>
      <button type="button" className="icon-button" aria-label={label} onClick={onPress}>
        {icon}
      </button>
    </Tooltip>
  );
}

// Kept out of the editor's per-keystroke render: the buttons never change.
const Toolbar = memo(function Toolbar({ label, view }: { label: string; view: RefObject<EditorView | null> }) {
  const act = (run: (v: EditorView) => void) => () => view.current && run(view.current);
  return (
    <div className="md-toolbar" role="toolbar" aria-label={`${label} formatting`}>
      <ToolButton label="Bold" icon={<Bold size={16} />} onPress={act((v) => wrap(v, "**", "**", "bold"))} />
      <ToolButton label="Italic" icon={<Italic size={16} />} onPress={act((v) => wrap(v, "_", "_", "italic"))} />
      <ToolButton label="Heading" icon={<Heading size={16} />} onPress={act((v) => prefixLines(v, "## "))} />
      <ToolButton label="Link" icon={<Link size={16} />} onPress={act((v) => wrap(v, "[", "](https://)", "link text"))} />
      <ToolButton label="List" icon={<List size={16} />} onPress={act((v) => prefixLines(v, "- "))} />
    </div>
  );
});

export function MarkdownEditor({ id, labelId, field, value, placeholder, touched }: EditorProps) {
  const host = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView>(null);
  const initial = textOf(value);
  const [text, setText] = useState(initial);
  const stats = statistics(text);
  const touchedRef = useRef(touched);
  touchedRef.current = touched;

  useEffect(() => {
    const editor = new EditorView({
      parent: host.current!,
      state: EditorState.create({
        doc: initial,
        extensions: [
          history(),
          keymap.of([...defaultKeymap, ...historyKeymap]),
          markdown(),
          EditorView.lineWrapping,
          EditorView.cspNonce.of(STYLE_NONCE),
          EditorView.contentAttributes.of({ id, "aria-labelledby": labelId, "aria-multiline": "true", role: "textbox" }),
          placeholderText(placeholder ?? ""),
          EditorView.updateListener.of((update) => {
            if (!update.docChanged) return;
            setText(update.state.doc.toString());
            touchedRef.current();
          }),
        ],
      }),
    });
    view.current = editor;
    return () => editor.destroy();
    // The form rebuilds the editor (a new key) when the value or language changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  return (
    <div className="md-editor">
      <Toolbar label={field.label} view={view} />
      <div ref={host} className="md-surface" />
      <p className="md-stats">
        {plural(stats.words, "word")} · {plural(stats.characters, "character")}
      </p>
      <input type="hidden" name={field["@id"]} value={text} />
    </div>
  );
}
