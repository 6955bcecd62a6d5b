// The navigation of the sidebar, in order. Which roles see an entry is the screen table of
// identity/auth (`SCREEN_ROLES`), the one the dashboard's quick actions and the debtor and
// supplier screens follow as well. The menu only hides entries; screens that must refuse a role
// check it themselves.

import { screenRoles, type RoleKey } from '../../identity/auth';

export interface NavEntry {
  path: string;
  label: string;
  roles: readonly RoleKey[];
}

function entry(path: string, label: string): NavEntry {
  return { path, label, roles: screenRoles(path) ?? [] };
}

export const NAV_ENTRIES: readonly NavEntry[] = [
  entry('/dashboard', 'Dashboard'),
  entry('/inventory', 'Stock Management'),
  entry('/stock-count', 'Stock Count'),
  entry('/sales', 'Record Sale'),
  entry('/history', 'Sales History'),
  entry('/debtors', 'Debtors'),
  entry('/suppliers', 'Suppliers'),
  entry('/reports', 'Reports & Analytics'),
  entry('/analytics-projections', 'Store Projections'),
  entry('/branches', 'Branches'),
  entry('/receipt-settings', 'Receipt Settings'),
  entry('/staff-performance', 'Staff Performance'),
  entry('/admin/users', 'Staff & Users'),
  entry('/admin/overview', 'Platform Overview'),
  entry('/admin/live-dashboard', 'Live Activity'),
  entry('/admin/businesses', 'Stores'),
  entry('/admin/audit-log', 'Audit Log'),
  entry('/admin/conflicts', 'Sync Conflicts'),
  entry('/admin/sync-queue', 'Sync Queue'),
];

export function navEntriesFor(role: string | null | undefined): NavEntry[] {
  return NAV_ENTRIES.filter((entry) => (entry.roles as readonly string[]).includes(role ?? ''));
}

/** An entry is active on its own path and on every path below it. */
export function isActiveEntry(entry: NavEntry, pathname: string): boolean {
  return pathname === entry.path || pathname.startsWith(`${entry.path}/`);
}

const BADGE_ROLES: readonly string[] = [
  'master_admin',
  'business_owner',
  'store_manager',
  'branch_manager',
  'stock_manager',
  'cashier',
  'salesperson',
];

/** The role badge: the role's label, "Staff" for viewers and unknown roles. */
export function roleBadgeText(
  role: string | null | undefined,
  labelOf: (role: string) => string,
): string {
  if (role === null || role === undefined || role === '') return labelOf('salesperson');
  return BADGE_ROLES.includes(role) ? labelOf(role) : 'Staff';
}
