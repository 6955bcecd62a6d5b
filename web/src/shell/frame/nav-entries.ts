// The navigation of the sidebar, in order, with the roles that see each entry. The menu only
// hides entries; screens that must refuse a role check it themselves.

import { ROLE_KEYS, type RoleKey } from '../../identity/auth';

export interface NavEntry {
  path: string;
  label: string;
  roles: readonly RoleKey[];
}

const ALL_ROLES: readonly RoleKey[] = ROLE_KEYS;

export const NAV_ENTRIES: readonly NavEntry[] = [
  { path: '/dashboard', label: 'Dashboard', roles: ALL_ROLES },
  {
    path: '/inventory',
    label: 'Stock Management',
    roles: ['store_manager', 'business_owner', 'branch_manager', 'stock_manager', 'salesperson'],
  },
  { path: '/stock-count', label: 'Stock Count', roles: ALL_ROLES },
  {
    path: '/sales',
    label: 'Record Sale',
    roles: ['store_manager', 'business_owner', 'branch_manager', 'cashier', 'salesperson'],
  },
  {
    path: '/history',
    label: 'Sales History',
    roles: [
      'store_manager',
      'business_owner',
      'branch_manager',
      'cashier',
      'salesperson',
      'viewer',
    ],
  },
  {
    path: '/debtors',
    label: 'Debtors',
    roles: [
      'business_owner',
      'store_manager',
      'branch_manager',
      'cashier',
      'salesperson',
      'viewer',
    ],
  },
  {
    path: '/suppliers',
    label: 'Suppliers',
    roles: ['business_owner', 'store_manager', 'branch_manager', 'stock_manager', 'viewer'],
  },
  {
    path: '/reports',
    label: 'Reports & Analytics',
    roles: [
      'store_manager',
      'business_owner',
      'branch_manager',
      'cashier',
      'salesperson',
      'viewer',
    ],
  },
  {
    path: '/analytics-projections',
    label: 'Store Projections',
    roles: ['store_manager', 'business_owner', 'viewer'],
  },
  { path: '/branches', label: 'Branches', roles: ['business_owner', 'store_manager'] },
  {
    path: '/receipt-settings',
    label: 'Receipt Settings',
    roles: ['store_manager', 'business_owner'],
  },
  {
    path: '/staff-performance',
    label: 'Staff Performance',
    roles: ['store_manager', 'business_owner', 'viewer'],
  },
  {
    path: '/admin/users',
    label: 'Staff & Users',
    roles: ['master_admin', 'store_manager', 'business_owner'],
  },
  { path: '/admin/overview', label: 'Platform Overview', roles: ['master_admin'] },
  { path: '/admin/live-dashboard', label: 'Live Activity', roles: ['master_admin'] },
  { path: '/admin/businesses', label: 'Stores', roles: ['master_admin'] },
  { path: '/admin/audit-log', label: 'Audit Log', roles: ['master_admin'] },
  {
    path: '/admin/conflicts',
    label: 'Sync Conflicts',
    roles: ['master_admin', 'store_manager', 'business_owner'],
  },
  { path: '/admin/sync-queue', label: 'Sync Queue', roles: ['master_admin'] },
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
