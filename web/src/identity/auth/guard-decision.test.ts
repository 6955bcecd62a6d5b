import { describe, expect, it } from 'vitest';
import {
  decideGuard,
  GUARD_TEXT,
  leavesSignIn,
  type GuardDecision,
  type GuardInputs,
} from './guard-decision';
import type { UserProfile } from './types';

function profile(role: string, status = 'active'): UserProfile {
  return {
    uid: 'u1',
    email: 'a@b.example',
    displayName: 'A',
    role,
    businessId: 'shop',
    branchId: null,
    businessName: 'Shop',
    status,
    createdAt: null,
    deletedAt: null,
  };
}

const signedIn = { uid: 'u1', email: 'a@b.example' };
const base: GuardInputs = {
  user: signedIn,
  userProfile: profile('cashier'),
  loading: false,
  profileWaitOver: false,
  signingOut: false,
};

describe('decideGuard', () => {
  it.each<[string, Partial<GuardInputs>, GuardDecision]>([
    ['restoring', { loading: true, user: null }, { kind: 'wait', message: GUARD_TEXT.loading }],
    [
      'signed out',
      { user: null, userProfile: null },
      { kind: 'redirect', to: '/login', message: 'Signing you in…' },
    ],
    [
      'signed out during a sign-out',
      { user: null, userProfile: null, signingOut: true },
      { kind: 'redirect', to: '/login', message: 'Signing you out…' },
    ],
    [
      'profile pending',
      { userProfile: null },
      { kind: 'wait', message: 'Your account is being set up. Please wait…' },
    ],
    [
      'profile still missing after the wait',
      { userProfile: null, profileWaitOver: true },
      { kind: 'redirect', to: '/login', message: 'Redirecting…' },
    ],
    [
      'role not allowed',
      { allowedRoles: ['business_owner', 'store_manager', 'master_admin'] },
      { kind: 'redirect', to: '/dashboard', message: 'Redirecting…' },
    ],
    ['role allowed', { allowedRoles: ['cashier'] }, { kind: 'allow' }],
    ['deactivated', { userProfile: profile('cashier', 'inactive') }, { kind: 'deactivated' }],
    ['active without a role list', {}, { kind: 'allow' }],
  ])('%s', (_name, change, expected) => {
    expect(decideGuard({ ...base, ...change })).toEqual(expected);
  });
});

describe('leavesSignIn', () => {
  // A deactivated user sent to sign in with a different account must get the form, not a
  // round trip back to the deactivated panel.
  it.each<[string, Partial<GuardInputs>, boolean]>([
    ['signed in with an active profile', {}, true],
    ['deactivated', { userProfile: profile('cashier', 'inactive') }, false],
    ['still restoring', { loading: true }, false],
    ['profile pending', { userProfile: null }, false],
    ['signed out', { user: null, userProfile: null }, false],
  ])('%s', (_name, change, expected) => {
    expect(leavesSignIn({ ...base, ...change })).toBe(expected);
  });
});
