// The review of one item's conflicting edits: a choice per clashing field,
// saved against the revisions the plan was read from.
import * as Radix from "@radix-ui/react-dialog";
import * as Radio from "@radix-ui/react-radio-group";
import { useCallback, useEffect, useId, useRef, useState } from "react";
import { applyChoices, conflictPlan, messageOf, resolveReviewedConflict, type Choice, type SitePlan } from "../../storage";
import { Button, Spinner } from "../../ui";
import { choiceKey, choiceOf, reviewChoices } from "./reviewChoices";

type Loaded = Awaited<ReturnType<typeof conflictPlan>>;
type View = { kind: "loading" } | { kind: "failed"; message: string } | { kind: "gone" } | { kind: "plan"; loaded: NonNullable<Loaded> };

const mineForEvery = (plan: SitePlan): Record<string, Choice> =>
  Object.fromEntries(plan.clashes.map((c) => [c.field, "mine" as Choice]));

export function ConflictReview({ siteId, id, onClose }: { siteId: string; id: string; onClose: () => void }) {
  const [view, setView] = useState<View>({ kind: "loading" });
  const [choices, setChoices] = useState<Record<string, Choice>>({});
  const [saving, setSaving] = useState(false);
  const [saveError, setSaveError] = useState<string>();
  const live = useRef(true);
  const ids = useId();

  const load = useCallback(async () => {
    setView({ kind: "loading" });
    try {
      const loaded = await conflictPlan(siteId, id);
      if (!live.current) return;
      if (!loaded) return setView({ kind: "gone" });
      setChoices(mineForEvery(loaded.plan));
      setView({ kind: "plan", loaded });
    } catch (err) {
      if (live.current) setView({ kind: "failed", message: messageOf(err) });
    }
  }, [siteId, id]);

  useEffect(() => {
    live.current = true;
    void load();
    return () => {
      live.current = false;
    };
  }, [load]);

  async function save(): Promise<void> {
    if (view.kind !== "plan" || saving) return;
    const { plan, based } = view.loaded;
    setSaving(true);
    setSaveError(undefined);
    try {
      await resolveReviewedConflict(siteId, id, applyChoices(plan, choices), based);
      if (live.current) onClose();
    } catch (err) {
      if (!live.current) return;
      setSaveError(messageOf(err));
      await load();
    } finally {
      if (live.current) setSaving(false);
    }
  }

  return (
    <Radix.Root open onOpenChange={(open) => !open && !saving && onClose()}>
      <Radix.Portal>
        <Radix.Overlay className="dialog-overlay" />
        <Radix.Content className="dialog conflict-review" aria-describedby={undefined}>
          <Radix.Title className="dialog-title">Review conflicting edits</Radix.Title>
          {view.kind === "loading" && (
            <p className="dialog-text">
              <Spinner /> Loading…
            </p>
          )}
          {(view.kind === "gone" || view.kind === "failed") && (
            <>
              {view.kind === "gone" ? (
                <p className="dialog-text">Already resolved.</p>
              ) : (
                <p className="dialog-text field-error" role="alert">
                  {view.message}
                </p>
              )}
              <div className="dialog-actions">
                <Button kind="primary" onClick={onClose}>
                  Close
                </Button>
              </div>
            </>
          )}
          {view.kind === "plan" && (
            <>
              <p className="dialog-text">
                “{id}” was edited in more than one place at the same time. Pick which value to keep for each field. Fields only one
                version changed are already merged.
              </p>
              {saveError && (
                <p className="field-error" role="alert">
                  {saveError}
                </p>
              )}
              {view.loaded.plan.clashes.length === 0 ? (
                <p className="dialog-text">Nothing clashes any more. Save to merge both versions.</p>
              ) : (
                view.loaded.plan.clashes.map((clash, f) => (
                  <fieldset className="conflict-field" key={clash.field} disabled={saving}>
                    <legend>
                      <code>{clash.field}</code>
                    </legend>
                    <Radio.Root
                      className="conflict-choices"
                      aria-label={clash.field}
                      disabled={saving}
                      value={choiceKey(choices[clash.field] ?? "mine")}
                      onValueChange={(key) => setChoices((now) => ({ ...now, [clash.field]: choiceOf(key) }))}
                    >
                      {reviewChoices(clash).map((option, o) => {
                        const optionId = `${ids}-${f}-${o}`;
                        return (
                          <div className="conflict-choice" key={choiceKey(option.choice)}>
                            <Radio.Item id={optionId} className="radio" value={choiceKey(option.choice)}>
                              <Radio.Indicator className="radio-dot" />
                            </Radio.Item>
                            <label htmlFor={optionId}>
                              <span className="conflict-version">{option.label}</span>
                              <pre className="conflict-value">{option.text}</pre>
                            </label>
                          </div>
                        );
                      })}
                    </Radio.Root>
                  </fieldset>
                ))
              )}
              <div className="dialog-actions">
                <Button disabled={saving} onClick={onClose}>
                  Cancel
                </Button>
                <Button kind="primary" busy={saving} onClick={() => void save()}>
                  Save
                </Button>
              </div>
            </>
          )}
        </Radix.Content>
      </Radix.Portal>
    </Radix.Root>
  );
}
