// Editors open item sheets through the nearest provider: a new item of a type,
// or an existing one; the promise gives the saved id, or none when cancelled.
import { createContext, useContext } from "react";

export interface SheetRequest {
  typeId: string;
  /** An existing item; without it the sheet makes a new one. */
  itemId?: string;
}

export type OpenSheet = (request: SheetRequest) => Promise<string | undefined>;

export const ItemSheetContext = createContext<OpenSheet>(async () => undefined);

export const useItemSheet = (): OpenSheet => useContext(ItemSheetContext);
