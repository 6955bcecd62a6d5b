// The small pieces of session state kept in the web view's storage. Every access is
// guarded: a storage that cannot be read or written counts as holding nothing.

import { toUserProfile } from '../../admin/organisation/records';
import type { UserProfile } from './types';

export const PROFILE_KEY = 'korvani:user-profile';
export const OFFLINE_FLAG_KEY = 'korvani:offline-session';
export const LOGOUT_REASON_KEY = 'korvani:logout-reason';
export const SIGNING_OUT_KEY = 'korvani:signing-out';
export const SELECTED_BRANCH_KEY = 'korvani:selected-branch-id';
export const LAST_ROUTE_KEY = 'korvani:last-route';

type Area = 'local' | 'session';

function storageOf(area: Area): Storage | null {
  try {
    const storage = area === 'local' ? globalThis.localStorage : globalThis.sessionStorage;
    return typeof storage === 'object' ? storage : null;
  } catch {
    // Some web views throw on the mere access when storage is disabled.
    return null;
  }
}

export function readKey(area: Area, key: string): string | null {
  try {
    return storageOf(area)?.getItem(key) ?? null;
  } catch (error) {
    console.warn(`[auth] could not read ${key}:`, error);
    return null;
  }
}

export function writeKey(area: Area, key: string, value: string): void {
  try {
    storageOf(area)?.setItem(key, value);
  } catch (error) {
    console.warn(`[auth] could not write ${key}:`, error);
  }
}

export function removeKey(area: Area, key: string): void {
  try {
    storageOf(area)?.removeItem(key);
  } catch (error) {
    console.warn(`[auth] could not remove ${key}:`, error);
  }
}

/** Keys of one storage area, for sweeping; empty when the area cannot be listed. */
export function listKeys(area: Area): string[] {
  try {
    const storage = storageOf(area);
    if (storage === null) return [];
    const keys: string[] = [];
    for (let index = 0; index < storage.length; index += 1) {
      const key = storage.key(index);
      if (key !== null) keys.push(key);
    }
    return keys;
  } catch (error) {
    console.warn('[auth] could not list stored keys:', error);
    return [];
  }
}

// ---------------------------------------------------------------------------------------------
// Stored profile: written to both areas, read from local storage first.

function parseProfile(text: string | null): UserProfile | null {
  if (text === null || text === '') return null;
  try {
    const value: unknown = JSON.parse(text);
    if (typeof value !== 'object' || value === null) return null;
    const profile = toUserProfile(value as Record<string, unknown>, 'local');
    return profile.uid === '' ? null : profile;
  } catch (error) {
    console.warn('[auth] stored profile is unreadable:', error);
    return null;
  }
}

export function readStoredProfile(): UserProfile | null {
  return (
    parseProfile(readKey('local', PROFILE_KEY)) ?? parseProfile(readKey('session', PROFILE_KEY))
  );
}

export function writeStoredProfile(profile: UserProfile): void {
  const text = JSON.stringify(profile);
  writeKey('local', PROFILE_KEY, text);
  writeKey('session', PROFILE_KEY, text);
}

export function clearStoredProfile(): void {
  removeKey('local', PROFILE_KEY);
  removeKey('session', PROFILE_KEY);
}

// ---------------------------------------------------------------------------------------------
// Offline-session flag: present while the user works from an offline session.

export interface OfflineSessionFlag {
  uid: string;
  email: string;
  expiresAt: string;
}

/** The flag while it is valid; an expired flag is deleted, an unreadable one ignored. */
export function readOfflineFlag(nowMs: number = Date.now()): OfflineSessionFlag | null {
  const text = readKey('local', OFFLINE_FLAG_KEY);
  if (text === null) return null;
  let value: Partial<OfflineSessionFlag>;
  try {
    value = JSON.parse(text) as Partial<OfflineSessionFlag>;
  } catch {
    return null;
  }
  if (typeof value !== 'object' || value === null) return null;
  const { uid, email, expiresAt } = value;
  if (typeof uid !== 'string' || uid === '' || typeof expiresAt !== 'string') return null;
  const expiryMs = Date.parse(expiresAt);
  if (!Number.isFinite(expiryMs) || expiryMs <= nowMs) {
    removeKey('local', OFFLINE_FLAG_KEY);
    return null;
  }
  return { uid, email: typeof email === 'string' ? email : '', expiresAt };
}

export function writeOfflineFlag(flag: OfflineSessionFlag): void {
  writeKey('local', OFFLINE_FLAG_KEY, JSON.stringify(flag));
}

export function clearOfflineFlag(): void {
  removeKey('local', OFFLINE_FLAG_KEY);
}

// ---------------------------------------------------------------------------------------------
// Logout reason: written before a forced sign-out, shown once by the sign-in page.

export function writeLogoutReason(text: string): void {
  writeKey('local', LOGOUT_REASON_KEY, text);
}

/** The reason of the last forced sign-out, removed on reading so that it shows once. */
export function takeLogoutReason(): string | null {
  const text = readKey('local', LOGOUT_REASON_KEY);
  if (text !== null) removeKey('local', LOGOUT_REASON_KEY);
  return text;
}

// ---------------------------------------------------------------------------------------------
// Signing-out marker: lets the guard say "Signing you out…" instead of "Signing you in…".

export function markSigningOut(): void {
  writeKey('session', SIGNING_OUT_KEY, '1');
}

export function isSigningOut(): boolean {
  return readKey('session', SIGNING_OUT_KEY) === '1';
}

export function clearSigningOutMarker(): void {
  removeKey('session', SIGNING_OUT_KEY);
}
