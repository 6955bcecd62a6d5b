// When the last sync cycle completed, kept in local storage for the frame and the dashboard, and
// whether it had to hold work back for want of a sign-in.

import { raiseWindowEvent } from '../platform/window-events';

export const LAST_SYNC_KEY = 'korvani.lastSyncAt';
export const SYNC_STATUS_EVENT = 'korvani:sync-status';

export function markLastSync(nowMs: number = Date.now()): void {
  const iso = new Date(nowMs).toISOString();
  try {
    globalThis.localStorage.setItem(LAST_SYNC_KEY, iso);
  } catch (error) {
    console.warn('[sync-engine] could not store the last sync time:', error);
  }
  raiseWindowEvent(SYNC_STATUS_EVENT, { iso });
}

/** The last completed cycle's time, or null when none is stored or it cannot be read. */
export function getLastSyncAt(): Date | null {
  let stored: string | null;
  try {
    stored = globalThis.localStorage.getItem(LAST_SYNC_KEY);
  } catch (error) {
    console.warn('[sync-engine] could not read the last sync time:', error);
    return null;
  }
  if (stored === null || stored === '') return null;
  const time = new Date(stored);
  return Number.isNaN(time.getTime()) ? null : time;
}

// Whether the last cycle held queued work back for want of a cloud session. Kept for the
// window's life only: a new window's first cycle finds out again.
let signInNeeded = false;

export function markSignInNeeded(needed: boolean): void {
  signInNeeded = needed;
}

/** True when queued work waits for an online sign-in before it can be sent. */
export function isSignInNeeded(): boolean {
  return signInNeeded;
}
