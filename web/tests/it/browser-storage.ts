// The web view's storage facilities under Node: IndexedDB from fake-indexeddb
// and a session storage of this test file's own (Node has neither).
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

if (typeof globalThis.sessionStorage === "undefined") {
  (globalThis as { sessionStorage?: unknown }).sessionStorage = new MemoryStorage();
}
