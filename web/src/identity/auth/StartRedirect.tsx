// The start page ("/"): sends the user on to the last protected screen, or to sign-in.

import { Navigate } from 'react-router';
import { useAuth } from './context';
import { rememberedRoute } from './routes';
import { WaitScreen } from '../../ui';
import { readStoredProfile } from './stored-state';

export function StartRedirect() {
  const { user, userProfile, loading } = useAuth();
  const target = startTarget(loading, user !== null, userProfile !== null);
  if (target === null) return <WaitScreen message="Loading…" />;
  return <Navigate to={target} replace />;
}

function startTarget(loading: boolean, hasUser: boolean, hasProfile: boolean): string | null {
  // A known profile means a returning user: go on at once, before the restore settles.
  if (readStoredProfile() !== null || hasProfile) return rememberedRoute();
  if (!loading && !hasUser) return '/login';
  return null;
}
