// What the guard around a protected screen shows for a given authentication state.

import type { AuthState } from './types';

export const GUARD_TEXT = {
  loading: 'Loading your workspace…',
  signingIn: 'Signing you in…',
  signingOut: 'Signing you out…',
  settingUp: 'Your account is being set up. Please wait…',
  redirecting: 'Redirecting…',
} as const;

export type GuardDecision =
  | { kind: 'wait'; message: string }
  | { kind: 'redirect'; to: string; message: string }
  | { kind: 'deactivated' }
  | { kind: 'allow' };

export interface GuardInputs extends AuthState {
  allowedRoles?: readonly string[] | undefined;
  /** The 6-second wait for a missing profile has run out. */
  profileWaitOver: boolean;
  /** A sign-out is under way (the session marker was set). */
  signingOut: boolean;
}

export function decideGuard(inputs: GuardInputs): GuardDecision {
  if (inputs.loading) return { kind: 'wait', message: GUARD_TEXT.loading };
  if (inputs.user === null) {
    return {
      kind: 'redirect',
      to: '/login',
      message: inputs.signingOut ? GUARD_TEXT.signingOut : GUARD_TEXT.signingIn,
    };
  }
  const profile = inputs.userProfile;
  if (profile === null) {
    return inputs.profileWaitOver
      ? { kind: 'redirect', to: '/login', message: GUARD_TEXT.redirecting }
      : { kind: 'wait', message: GUARD_TEXT.settingUp };
  }
  if (inputs.allowedRoles !== undefined && !inputs.allowedRoles.includes(profile.role)) {
    return { kind: 'redirect', to: '/dashboard', message: GUARD_TEXT.redirecting };
  }
  if (profile.status === 'inactive') return { kind: 'deactivated' };
  return { kind: 'allow' };
}

/**
 * Whether the sign-in screen hands over to the signed-in app. A deactivated user stays on it:
 * the deactivated panel sends such a user here to sign in with a different account, and
 * handing over would only lead back to the panel.
 */
export function leavesSignIn(state: AuthState): boolean {
  return (
    !state.loading &&
    state.user !== null &&
    state.userProfile !== null &&
    state.userProfile.status !== 'inactive'
  );
}
