// Whether the sidebar is collapsed to icons: kept in local storage, announced to this window
// by an event and followed across windows through the storage event.

import { useEffect, useState } from 'react';

export const SIDEBAR_COLLAPSED_KEY = 'korvani:sidebar-collapsed';
export const SIDEBAR_COLLAPSED_EVENT = 'korvani:sidebar-collapsed-change';

export function readSidebarCollapsed(): boolean {
  try {
    return window.localStorage.getItem(SIDEBAR_COLLAPSED_KEY) === '1';
  } catch {
    return false;
  }
}

export function writeSidebarCollapsed(collapsed: boolean): void {
  try {
    window.localStorage.setItem(SIDEBAR_COLLAPSED_KEY, collapsed ? '1' : '0');
  } catch (error) {
    console.warn('[frame] sidebar state not stored:', error);
  }
  window.dispatchEvent(new CustomEvent(SIDEBAR_COLLAPSED_EVENT, { detail: { collapsed } }));
}

export function useSidebarCollapsed(): [boolean, (collapsed: boolean) => void] {
  const [collapsed, setCollapsed] = useState(readSidebarCollapsed);
  useEffect(() => {
    const onChange = (event: Event) => {
      const detail = (event as CustomEvent<{ collapsed?: unknown }>).detail;
      setCollapsed(detail?.collapsed === true);
    };
    const onStorage = (event: StorageEvent) => {
      if (event.key === SIDEBAR_COLLAPSED_KEY) setCollapsed(event.newValue === '1');
    };
    window.addEventListener(SIDEBAR_COLLAPSED_EVENT, onChange);
    window.addEventListener('storage', onStorage);
    return () => {
      window.removeEventListener(SIDEBAR_COLLAPSED_EVENT, onChange);
      window.removeEventListener('storage', onStorage);
    };
  }, []);
  return [collapsed, writeSidebarCollapsed];
}
