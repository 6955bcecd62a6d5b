// Wraps every protected screen: waits while the session is restored or the profile loads,
// sends signed-out users to the sign-in page, keeps roles out of screens not meant for them,
// and shows the deactivated panel to a deactivated user.

import { useEffect, useState, type ReactNode } from 'react';
import { Link, Navigate } from 'react-router';
import { useAuth } from './context';
import { decideGuard } from './guard-decision';
import { DEACTIVATED_MESSAGE } from './profile-decision';
import { takeSigningOutMarker } from './stored-state';
import { PROFILE_WAIT_MS } from './timers';

export interface RouteGuardProps {
  allowedRoles?: readonly string[];
  children: ReactNode;
}

export function RouteGuard({ allowedRoles, children }: RouteGuardProps) {
  const { user, userProfile, loading } = useAuth();
  const profileWaitOver = useProfileWait(!loading && user !== null && userProfile === null);
  // Read once per mount: the marker only explains the redirect that follows a sign-out.
  const [signingOut] = useState(takeSigningOutMarker);

  const decision = decideGuard({
    user,
    userProfile,
    loading,
    allowedRoles,
    profileWaitOver,
    signingOut,
  });
  switch (decision.kind) {
    case 'wait':
      return <WaitScreen message={decision.message} />;
    case 'redirect':
      return (
        <>
          <WaitScreen message={decision.message} />
          <Navigate to={decision.to} replace />
        </>
      );
    case 'deactivated':
      return <DeactivatedPanel />;
    case 'allow':
      return <>{children}</>;
  }
}

/** True once `waiting` has held for PROFILE_WAIT_MS without a break. */
function useProfileWait(waiting: boolean): boolean {
  const [over, setOver] = useState(false);
  useEffect(() => {
    if (!waiting) return undefined;
    const timer = setTimeout(() => setOver(true), PROFILE_WAIT_MS);
    return () => {
      clearTimeout(timer);
      setOver(false);
    };
  }, [waiting]);
  return waiting && over;
}

export function WaitScreen({ message }: { message: string }) {
  return (
    <main className="auth-wait" aria-busy="true">
      <p role="status" aria-live="polite">
        {message}
      </p>
    </main>
  );
}

export function DeactivatedPanel() {
  return (
    <main className="auth-deactivated">
      <section aria-labelledby="auth-deactivated-title">
        <h1 id="auth-deactivated-title">Account deactivated</h1>
        <p className="auth-deactivated-subtitle">{DEACTIVATED_MESSAGE}</p>
        <p>
          Your account was deactivated by the store administrator. Please contact your admin to
          restore access.
        </p>
        <Link to="/login" role="button">
          Sign in with a different account
        </Link>
      </section>
    </main>
  );
}
