// What the authentication context needs to know about the page it runs in. The browser
// version is the default; tests give their own to follow page reloads.

import type { OrganisationOperations } from '../../admin/organisation';
import { cloudOrganisation, localOrganisation } from '../../admin/organisation';
import { isDesktopMode } from '../../host/bridge';

export interface AuthEnvironment {
  /** Desktop mode: the host bridge is present. */
  isDesktop(): boolean;
  /** What the web view reports; true when it cannot tell. */
  isOnline(): boolean;
  currentPath(): string;
  /** Replaces the whole page, dropping all in-memory state. */
  replacePage(path: string): void;
}

export const browserEnvironment: AuthEnvironment = {
  isDesktop: isDesktopMode,
  isOnline() {
    const navigatorObject = (globalThis as { navigator?: { onLine?: unknown } }).navigator;
    return typeof navigatorObject?.onLine === 'boolean' ? navigatorObject.onLine : true;
  },
  currentPath() {
    return (globalThis as { location?: { pathname?: string } }).location?.pathname ?? '/';
  },
  replacePage(path) {
    const location = (globalThis as { location?: Location }).location;
    if (location === undefined) {
      console.warn(`[auth] no page to replace with ${path}`);
      return;
    }
    location.replace(path);
  },
};

/** Profiles, stores and branches: the local store in desktop mode, the cloud in web mode. */
export function organisationFor(environment: AuthEnvironment): OrganisationOperations {
  return environment.isDesktop() ? localOrganisation : cloudOrganisation;
}
