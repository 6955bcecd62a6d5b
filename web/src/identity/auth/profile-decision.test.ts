import { describe, expect, it } from 'vitest';
import { businessRevokes, decideProfile, logoutReasonText } from './profile-decision';
import type { UserProfile } from './types';

function profile(change: Partial<UserProfile>): UserProfile {
  return {
    uid: 'u1',
    email: 'a@b.example',
    displayName: '',
    role: 'cashier',
    businessId: 'shop',
    branchId: null,
    businessName: null,
    status: 'active',
    createdAt: null,
    deletedAt: null,
    ...change,
  };
}

describe('revocation rules', () => {
  it.each([
    ['no profile', null, 'missing'],
    ['status deleted', profile({ status: 'deleted' }), 'revoke-user'],
    [
      'deletedAt set while still active',
      profile({ deletedAt: '2024-05-01T00:00:00Z' }),
      'revoke-user',
    ],
    [
      'deleted wins over inactive',
      profile({ status: 'inactive', deletedAt: '2024-05-01T00:00:00Z' }),
      'revoke-user',
    ],
    ['inactive', profile({ status: 'inactive' }), 'inactive'],
    ['active with a store: the store is checked', profile({}), 'check-business'],
    [
      'platform operator without a store',
      profile({ role: 'master_admin', businessId: null }),
      'apply',
    ],
  ] as const)('%s → %s', (_name, given, expected) => {
    expect(decideProfile(given)).toBe(expected);
  });

  it.each([
    [null, false],
    [{ deletedAt: null }, false],
    [{ deletedAt: '2024-05-01T00:00:00Z' }, true],
  ])('store %j revokes: %s', (business, expected) => {
    expect(businessRevokes(business)).toBe(expected);
  });

  it('tells a deleted user and a user of a deleted store apart', () => {
    expect(logoutReasonText('user')).toBe('Your account was deactivated by the administrator.');
    expect(logoutReasonText('clinic')).toBe('Access revoked. Please contact administrator.');
  });
});
