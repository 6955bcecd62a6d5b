// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  readOfflineFlag,
  readStoredProfile,
  takeLogoutReason,
  clearSigningOutMarker,
  isSigningOut,
  writeLogoutReason,
  writeStoredProfile,
} from './stored-state';
import { getSelectedBranchId, setSelectedBranchId } from './selected-branch';
import type { UserProfile } from './types';

const NOW = Date.parse('2024-06-10T09:30:00.000Z');

function profile(uid: string): UserProfile {
  return {
    uid,
    email: `${uid}@kato.example`,
    displayName: uid,
    role: 'cashier',
    businessId: 'shop',
    branchId: null,
    businessName: null,
    status: 'active',
    createdAt: null,
    deletedAt: null,
  };
}

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});
afterEach(() => {
  localStorage.clear();
  sessionStorage.clear();
});

describe('offline-session flag', () => {
  it.each([
    ['valid', { uid: 'u1', email: 'a@b', expiresAt: '2024-06-11T00:00:00.000Z' }, 'u1', true],
    ['expired', { uid: 'u1', email: 'a@b', expiresAt: '2024-06-10T09:29:59.000Z' }, null, false],
    ['without an expiry', { uid: 'u1', email: 'a@b' }, null, true],
    ['without a uid', { email: 'a@b', expiresAt: '2024-06-11T00:00:00.000Z' }, null, true],
    ['with an unreadable expiry', { uid: 'u1', expiresAt: 'soon' }, null, false],
  ])('%s', (_name, flag, uid, kept) => {
    localStorage.setItem('korvani:offline-session', JSON.stringify(flag));
    expect(readOfflineFlag(NOW)?.uid ?? null).toBe(uid);
    // An expired flag is deleted when read; one that is merely incomplete is left alone.
    expect(localStorage.getItem('korvani:offline-session') !== null).toBe(kept);
  });

  it('counts text that is not JSON as absent', () => {
    localStorage.setItem('korvani:offline-session', '{not json');
    expect(readOfflineFlag(NOW)).toBeNull();
  });
});

describe('stored profile', () => {
  it('is written to both storages and read from local storage first', () => {
    writeStoredProfile(profile('u1'));
    sessionStorage.setItem('korvani:user-profile', JSON.stringify(profile('u2')));
    expect(readStoredProfile()?.uid).toBe('u1');
    localStorage.removeItem('korvani:user-profile');
    expect(readStoredProfile()?.uid).toBe('u2');
  });

  it('reads a profile without a role as a salesperson, and ignores unreadable ones', () => {
    localStorage.setItem('korvani:user-profile', JSON.stringify({ uid: 'u3' }));
    expect(readStoredProfile()).toMatchObject({ uid: 'u3', role: 'salesperson', status: 'active' });
    localStorage.setItem('korvani:user-profile', 'null');
    expect(readStoredProfile()).toBeNull();
  });

  it('counts a storage that throws as empty', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('SecurityError');
    });
    expect(readStoredProfile()).toBeNull();
    expect(readOfflineFlag(NOW)).toBeNull();
  });
});

describe('one-time markers', () => {
  it('shows the logout reason once', () => {
    writeLogoutReason('Access revoked. Please contact administrator.');
    sessionStorage.setItem('korvani:signing-out', '1');
    expect(takeLogoutReason()).toBe('Access revoked. Please contact administrator.');
    expect(takeLogoutReason()).toBeNull();
    expect(isSigningOut()).toBe(true);
    clearSigningOutMarker();
    expect(isSigningOut()).toBe(false);
  });
});

describe('selected branch', () => {
  it.each([
    ['kampala', 'kampala', 'kampala'],
    ['all', null, null],
    [null, null, null],
    ['', null, null],
  ])('choosing %j selects %j and stores %j', (choice, selected, stored) => {
    setSelectedBranchId('previous');
    setSelectedBranchId(choice);
    expect(getSelectedBranchId()).toBe(selected);
    expect(localStorage.getItem('korvani:selected-branch-id')).toBe(stored);
  });
});
