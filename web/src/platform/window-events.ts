// Window events through which services tell screens that something they show has changed.
// Outside a web view (tests, tools) there is no window and nothing is raised.

/** Business data may have changed; whoever shows such data reads it again. No detail. */
export const DATA_CHANGED_EVENT = 'korvani:data-changed';

function windowTarget(): EventTarget | null {
  const candidate: unknown = (globalThis as { window?: unknown }).window;
  if (typeof candidate !== 'object' || candidate === null) return null;
  const target = candidate as Partial<EventTarget>;
  return typeof target.dispatchEvent === 'function' ? (candidate as EventTarget) : null;
}

export function raiseWindowEvent(name: string, detail?: unknown): void {
  const target = windowTarget();
  if (target === null) return;
  const event = detail === undefined ? new Event(name) : new CustomEvent<unknown>(name, { detail });
  target.dispatchEvent(event);
}

export function emitDataChanged(): void {
  raiseWindowEvent(DATA_CHANGED_EVENT);
}
