// The signed-in page: a fixed sidebar on wide windows, a drawer on narrow ones, the top bar,
// then the screen.

import { useEffect, useState, type ReactNode } from 'react';
import { useLocation } from 'react-router';
import { useAuth } from '../../identity/auth';
import { Sidebar } from './Sidebar';
import { useSidebarCollapsed } from './sidebar-state';
import { TopBar } from './TopBar';
import './frame.css';

export function Shell({ children }: { children: ReactNode }) {
  const { user, userProfile } = useAuth();
  const [collapsed, setCollapsed] = useSidebarCollapsed();
  const { pathname } = useLocation();
  // The drawer belongs to the path it was opened on, so any navigation closes it.
  const [drawerPath, setDrawerPath] = useState<string | null>(null);
  const drawerOpen = drawerPath === pathname;
  const setDrawerOpen = (open: boolean) => setDrawerPath(open ? pathname : null);
  useEffect(() => {
    if (!drawerOpen) return undefined;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') setDrawerPath(null);
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [drawerOpen]);

  const closeDrawer = () => setDrawerOpen(false);
  const email = user?.email ?? null;
  return (
    <div className={`k-shell${collapsed ? ' k-shell--collapsed' : ''}`}>
      <aside className="k-shell__sidebar">
        <Sidebar
          profile={userProfile}
          email={email}
          collapsed={collapsed}
          onToggleCollapsed={() => setCollapsed(!collapsed)}
          onLeave={closeDrawer}
        />
      </aside>
      {drawerOpen ? (
        <div className="k-shell__drawer-layer">
          <div className="k-shell__backdrop" aria-hidden="true" onClick={closeDrawer} />
          <aside className="k-shell__drawer" aria-label="Menu">
            <Sidebar profile={userProfile} email={email} collapsed={false} onLeave={closeDrawer} />
          </aside>
        </div>
      ) : null}
      <div className="k-shell__main">
        <TopBar
          profile={userProfile}
          drawerOpen={drawerOpen}
          onOpenDrawer={() => setDrawerOpen(true)}
        />
        <main className="k-shell__content">{children}</main>
      </div>
    </div>
  );
}
