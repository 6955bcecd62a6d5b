// The navigation column: brand and role, the store, the entries the role may use, help, the
// signed-in user, the desktop sync badge and sign-out.

import { NavLink, useLocation } from 'react-router';
import { isDesktopMode } from '../../host/bridge';
import type { UserProfile } from '../../identity/auth';
import { BrandMark } from '../../ui';
import { CollapseIcon, HelpIcon, NavIcon, SignOutIcon } from './icons';
import { isActiveEntry, navEntriesFor } from './nav-entries';
import { roleBadgeFor } from './role-badge';
import { mayUseMonitor } from '../../admin/sync-queue/screen/sync-queue-view';
import { SyncBadge } from './SyncBadge';
import { useSignOut } from './use-sign-out';

export interface SidebarProps {
  profile: UserProfile | null;
  email: string | null;
  collapsed: boolean;
  /** Absent in the drawer, which is never collapsed. */
  onToggleCollapsed?: () => void;
  /** Called before leaving the page through a link or sign-out (closes the drawer). */
  onLeave: () => void;
}

export function Sidebar({ profile, email, collapsed, onToggleCollapsed, onLeave }: SidebarProps) {
  const { pathname } = useLocation();
  const { signingOut, signOut } = useSignOut(onLeave);
  const entries = navEntriesFor(profile?.role);

  return (
    <nav className={`k-sidebar${collapsed ? ' k-sidebar--collapsed' : ''}`} aria-label="Main">
      <div className="k-sidebar__head">
        <BrandMark size={34} />
        {collapsed ? null : (
          <div className="k-sidebar__brand">
            <span className="k-sidebar__product">Korvani</span>
            <span className="k-sidebar__role">{roleBadgeFor(profile)}</span>
          </div>
        )}
        {onToggleCollapsed ? (
          <button
            type="button"
            className="k-icon-button k-sidebar__collapse"
            aria-label={collapsed ? 'Expand sidebar' : 'Collapse sidebar'}
            title={collapsed ? 'Expand sidebar' : 'Collapse sidebar'}
            onClick={onToggleCollapsed}
          >
            <CollapseIcon collapsed={collapsed} />
          </button>
        ) : null}
      </div>

      {!collapsed && profile?.businessName ? (
        <div className="k-sidebar__store">
          <span className="k-sidebar__store-label">Store</span>
          <span className="k-sidebar__store-name">{profile.businessName}</span>
        </div>
      ) : null}

      <ul className="k-sidebar__nav">
        {entries.map((entry) => (
          <li key={entry.path}>
            <NavLink
              to={entry.path}
              className={`k-nav-link${isActiveEntry(entry, pathname) ? ' k-nav-link--active' : ''}`}
              aria-current={isActiveEntry(entry, pathname) ? 'page' : undefined}
              title={collapsed ? entry.label : undefined}
              onClick={onLeave}
            >
              <NavIcon path={entry.path} />
              {collapsed ? null : <span>{entry.label}</span>}
            </NavLink>
          </li>
        ))}
      </ul>

      <div className="k-sidebar__foot">
        <NavLink
          to="/help"
          className="k-nav-link"
          title={collapsed ? 'Help Center' : undefined}
          onClick={onLeave}
        >
          <HelpIcon />
          {collapsed ? null : <span>Help Center</span>}
        </NavLink>
        {collapsed ? null : (
          <div className="k-sidebar__user">
            <span className="k-sidebar__user-name">{profile?.displayName || 'Signed in'}</span>
            <span className="k-sidebar__user-email">{profile?.email || email || ''}</span>
          </div>
        )}
        {isDesktopMode() && !collapsed ? (
          <SyncBadge canReviewQueue={mayUseMonitor(profile?.role)} />
        ) : null}
        <button
          type="button"
          className="k-nav-link k-sidebar__sign-out"
          disabled={signingOut}
          title={collapsed ? 'Sign Out' : undefined}
          onClick={signOut}
        >
          <SignOutIcon />
          {collapsed ? null : <span>{signingOut ? 'Signing out...' : 'Sign Out'}</span>}
        </button>
      </div>
    </nav>
  );
}
