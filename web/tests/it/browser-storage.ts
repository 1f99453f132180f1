// The web view's storage facilities under Node: IndexedDB from fake-indexeddb
// and session and local storages of this test file's own (Node has none of them).
import "fake-indexeddb/auto";

class MemoryStorage {
  private items = new Map<string, string>();
  get length() {
    return this.items.size;
  }
  key(i: number) {
    return [...this.items.keys()][i] ?? null;
  }
  getItem(k: string) {
    return this.items.get(k) ?? null;
  }
  setItem(k: string, v: string) {
    this.items.set(k, String(v));
  }
  removeItem(k: string) {
    this.items.delete(k);
  }
  clear() {
    this.items.clear();
  }
}

for (const name of ["sessionStorage", "localStorage"] as const) {
  if (typeof globalThis[name] === "undefined") (globalThis as Record<string, unknown>)[name] = new MemoryStorage();
}
