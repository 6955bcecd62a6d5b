// What a freshly read profile means for the session: keep working, show the deactivated
// panel, or end the session because the user or the user's store was deleted.

import type { UserProfile } from './types';

export const DEACTIVATED_MESSAGE = 'Your account was deactivated by the administrator.';
export const REVOKED_MESSAGE = 'Access revoked. Please contact administrator.';

export type RevokeReason = 'user' | 'clinic';

export type ProfileDecision = 'missing' | 'revoke-user' | 'inactive' | 'check-business' | 'apply';

export function decideProfile(profile: UserProfile | null): ProfileDecision {
  if (profile === null) return 'missing';
  if (profile.status === 'deleted' || Boolean(profile.deletedAt)) return 'revoke-user';
  if (profile.status === 'inactive') return 'inactive';
  return profile.businessId ? 'check-business' : 'apply';
}

/** A store that was deleted ends the sessions of all its users. */
export function businessRevokes(business: { deletedAt: string | null } | null): boolean {
  return Boolean(business?.deletedAt);
}

/** The text the sign-in page shows after a forced sign-out. */
export function logoutReasonText(reason: RevokeReason): string {
  return reason === 'user' ? DEACTIVATED_MESSAGE : REVOKED_MESSAGE;
}
