// The bar above every protected screen. Wide windows: branch picker, role badge and bell.
// Narrow windows: logo, product and store name, bell and the button that opens the drawer.

import { Badge, BrandMark } from '../../ui';
import type { UserProfile } from '../../identity/auth';
import { BranchPicker } from './BranchPicker';
import { MenuIcon } from './icons';
import { NotificationBell } from './NotificationBell';
import { roleBadgeFor } from './role-badge';

export interface TopBarProps {
  profile: UserProfile | null;
  drawerOpen: boolean;
  onOpenDrawer: () => void;
}

export function TopBar({ profile, drawerOpen, onOpenDrawer }: TopBarProps) {
  return (
    <header className="k-topbar">
      <div className="k-topbar__narrow-brand">
        <BrandMark size={30} />
        <div className="k-topbar__names">
          <span className="k-topbar__product">Korvani Trade</span>
          {profile?.businessName ? (
            <span className="k-topbar__store">{profile.businessName}</span>
          ) : null}
        </div>
      </div>
      <div className="k-topbar__wide-store">{profile?.businessName ?? ''}</div>
      <div className="k-topbar__tools">
        <div className="k-topbar__wide-only">
          <BranchPicker businessId={profile?.businessId} />
        </div>
        <span className="k-topbar__wide-only k-topbar__role">
          <Badge tone="brand">{roleBadgeFor(profile)}</Badge>
        </span>
        <NotificationBell role={profile?.role} businessId={profile?.businessId} />
        <button
          type="button"
          className="k-icon-button k-topbar__menu"
          aria-label="Open menu"
          aria-expanded={drawerOpen}
          onClick={onOpenDrawer}
        >
          <MenuIcon />
        </button>
      </div>
    </header>
  );
}
