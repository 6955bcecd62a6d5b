// Stand-ins for the two web-view facilities that Node lacks and that front-end services use
// directly: local storage and the window as an event target. Install them per test with
// `installWebView()`; vitest's unstubAllGlobals (or the returned `restore`) removes them.
import { vi } from 'vitest';

/** Local storage held in memory, with the browser's string semantics. */
export class MemoryStorage implements Storage {
  readonly #items = new Map<string, string>();

  get length(): number {
    return this.#items.size;
  }

  clear(): void {
    this.#items.clear();
  }

  getItem(key: string): string | null {
    return this.#items.get(String(key)) ?? null;
  }

  key(index: number): string | null {
    return [...this.#items.keys()][index] ?? null;
  }

  removeItem(key: string): void {
    this.#items.delete(String(key));
  }

  setItem(key: string, value: string): void {
    this.#items.set(String(key), String(value));
  }
}

/** Local storage that fails every access, as when the web view refuses it. */
export class FailingStorage extends MemoryStorage {
  override getItem(): string | null {
    throw new DOMException('The operation is insecure.', 'SecurityError');
  }

  override setItem(): void {
    throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
  }
}

export interface WebView {
  readonly storage: Storage;
  readonly window: EventTarget;
  /** Every event raised on the window since install, in order. */
  readonly events: Event[];
  restore(): void;
}

export function installWebView(storage: Storage = new MemoryStorage()): WebView {
  const target = new EventTarget();
  const events: Event[] = [];
  const dispatch = target.dispatchEvent.bind(target);
  target.dispatchEvent = (event: Event) => {
    events.push(event);
    return dispatch(event);
  };
  vi.stubGlobal('localStorage', storage);
  vi.stubGlobal('window', target);
  return {
    storage,
    window: target,
    events,
    restore: () => vi.unstubAllGlobals(),
  };
}

/** Names of the raised events, in order. */
export function eventNames(view: WebView): string[] {
  return view.events.map((event) => event.type);
}
