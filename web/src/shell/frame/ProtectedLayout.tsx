// Every protected route's layout: the guard, then the shell around the route's screen.

import { Outlet } from 'react-router';
import { RouteGuard } from '../../identity/auth';
import { Shell } from './Shell';

export function ProtectedLayout({ allowedRoles }: { allowedRoles?: readonly string[] }) {
  return (
    <RouteGuard {...(allowedRoles ? { allowedRoles } : {})}>
      <Shell>
        <Outlet />
      </Shell>
    </RouteGuard>
  );
}
