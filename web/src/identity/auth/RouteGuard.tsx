// Wraps every protected screen: waits while the session is restored or the profile loads,
// sends signed-out users to the sign-in page, keeps roles out of screens not meant for them,
// and shows the deactivated panel to a deactivated user.

import { useEffect, useState, type ReactNode } from 'react';
import { Navigate } from 'react-router';
import { Card, LinkButton, PublicHeading, PublicPage, Stack, WaitScreen } from '../../ui';
import { useAuth } from './context';
import { decideGuard } from './guard-decision';
import { DEACTIVATED_MESSAGE } from './profile-decision';
import { clearSigningOutMarker, isSigningOut } from './stored-state';
import { useRememberRoute } from './RememberRoute';
import { PROFILE_WAIT_MS } from './timers';

export interface RouteGuardProps {
  allowedRoles?: readonly string[];
  children: ReactNode;
}

export function RouteGuard({ allowedRoles, children }: RouteGuardProps) {
  const { user, userProfile, loading } = useAuth();
  // Every protected screen sits behind the guard, so this is where its path is remembered.
  useRememberRoute();
  const profileWaitOver = useProfileWait(!loading && user !== null && userProfile === null);
  // The marker only explains the redirect that follows a sign-out; it is used up by it.
  const signingOut = !loading && user === null && isSigningOut();
  useEffect(() => {
    if (signingOut) clearSigningOutMarker();
  }, [signingOut]);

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

export function DeactivatedPanel() {
  return (
    <PublicPage>
      <PublicHeading title="Account deactivated" subtitle={DEACTIVATED_MESSAGE} />
      <Card>
        <Stack>
          <p>
            Your account was deactivated by the store administrator. Please contact your admin to
            restore access.
          </p>
          <LinkButton to="/login" variant="primary" block>
            Sign in with a different account
          </LinkButton>
        </Stack>
      </Card>
    </PublicPage>
  );
}
