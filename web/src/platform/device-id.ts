// The identity of this installation: made once, kept in local storage, and used to tag
// every queued change and to bind offline sessions and encrypted tokens to this computer.

export const DEVICE_ID_KEY = 'korvani:device-id';

/** Used for a call when local storage cannot be read or written; never stored. */
export const UNASSIGNED_DEVICE_ID = 'host-unassigned';

export function getDeviceId(): string {
  try {
    const storage = globalThis.localStorage;
    const stored = storage.getItem(DEVICE_ID_KEY);
    if (stored !== null && stored !== '') return stored;
    const created = newDeviceId();
    storage.setItem(DEVICE_ID_KEY, created);
    return created;
  } catch (error) {
    console.warn('[offline] device id unavailable, local storage failed:', error);
    return UNASSIGNED_DEVICE_ID;
  }
}

function newDeviceId(): string {
  const source = globalThis.crypto as Partial<Crypto> | undefined;
  if (typeof source?.randomUUID === 'function') return source.randomUUID();
  // Older web views without a UUID source: unique enough for one installation.
  const random = Math.random().toString(36).slice(2);
  return `dev-${random}${Date.now().toString(36)}`;
}
