// The roles of the system, their labels and the groupings other screens test, which roles
// open which screen, and the debtor and supplier permissions. Everything here is a pure lookup
// on the role key.

export const ROLE_KEYS = [
  'master_admin',
  'business_owner',
  'store_manager',
  'branch_manager',
  'stock_manager',
  'cashier',
  'salesperson',
  'viewer',
] as const;

export type RoleKey = (typeof ROLE_KEYS)[number];

/** A profile without a role is treated as a salesperson everywhere a profile is built. */
export const DEFAULT_ROLE: RoleKey = 'salesperson';

interface RoleInfo {
  readonly label: string;
  readonly storeAdmin: boolean;
  readonly branchBound: boolean;
}

const ROLE_TABLE: Readonly<Record<RoleKey, RoleInfo>> = {
  master_admin: { label: 'System Admin', storeAdmin: true, branchBound: false },
  business_owner: { label: 'Business Owner', storeAdmin: true, branchBound: false },
  store_manager: { label: 'Store Manager', storeAdmin: true, branchBound: false },
  branch_manager: { label: 'Branch Manager', storeAdmin: false, branchBound: true },
  stock_manager: { label: 'Stock Manager', storeAdmin: false, branchBound: true },
  cashier: { label: 'Cashier', storeAdmin: false, branchBound: true },
  salesperson: { label: 'Salesperson', storeAdmin: false, branchBound: true },
  viewer: { label: 'Viewer', storeAdmin: false, branchBound: false },
};

// Role groups the screen table below is written with.
const STORE_ADMINS: readonly RoleKey[] = ['business_owner', 'store_manager'];
const MANAGERS: readonly RoleKey[] = [...STORE_ADMINS, 'branch_manager'];
const SELLERS: readonly RoleKey[] = [...MANAGERS, 'cashier', 'salesperson'];

/**
 * Which roles open which screen: the menu lists, the dashboard's quick actions offer and the
 * debtor and supplier screens admit by this one table. A path covers the paths below it; the
 * longest path that covers a route decides, and a route no path covers is open to every role.
 */
export const SCREEN_ROLES: Readonly<Record<string, readonly RoleKey[]>> = {
  '/dashboard': ROLE_KEYS,
  '/inventory': [...MANAGERS, 'stock_manager', 'salesperson'],
  '/stock-count': ROLE_KEYS,
  '/sales': SELLERS,
  '/history': [...SELLERS, 'viewer'],
  '/debtors': [...SELLERS, 'viewer'],
  '/suppliers': [...MANAGERS, 'stock_manager', 'viewer'],
  '/reports': [...SELLERS, 'viewer'],
  '/analytics-projections': [...STORE_ADMINS, 'viewer'],
  '/branches': STORE_ADMINS,
  '/receipt-settings': STORE_ADMINS,
  '/staff-performance': [...STORE_ADMINS, 'viewer'],
  '/admin': ['master_admin'],
  '/admin/users': ['master_admin', ...STORE_ADMINS],
  '/admin/conflicts': ['master_admin', ...STORE_ADMINS],
};

function covers(path: string, route: string): boolean {
  return route === path || route.startsWith(`${path}/`);
}

/** The roles that open `route`, or null when no screen path covers it. */
export function screenRoles(route: string): readonly RoleKey[] | null {
  const path = Object.keys(SCREEN_ROLES)
    .filter((candidate) => covers(candidate, route))
    .sort((a, b) => b.length - a.length)[0];
  return path === undefined ? null : (SCREEN_ROLES[path] ?? null);
}

/** Whether `role` opens `route`; a route of no known screen is open to every role. */
export function mayOpenRoute(role: string | null | undefined, route: string): boolean {
  const roles = screenRoles(route);
  if (roles === null) return true;
  return isRoleKey(role) && roles.includes(role);
}

export const PERMISSIONS = [
  'view_debtors',
  'create_debtor',
  'record_credit_sale',
  'receive_debtor_payment',
  'write_off_debt',
  'export_debt_report',
  'view_suppliers',
  'create_supplier',
  'record_purchase',
  'record_supplier_payment',
  'export_supplier_report',
] as const;

export type Permission = (typeof PERMISSIONS)[number];

// master_admin holds every permission and is therefore not listed. Viewing debtors and
// suppliers is opening their screens.
const PERMISSION_ROLES: Readonly<Record<Permission, readonly RoleKey[]>> = {
  view_debtors: SCREEN_ROLES['/debtors'] ?? [],
  create_debtor: ['business_owner', 'store_manager', 'branch_manager', 'cashier', 'salesperson'],
  record_credit_sale: [
    'business_owner',
    'store_manager',
    'branch_manager',
    'cashier',
    'salesperson',
  ],
  receive_debtor_payment: [
    'business_owner',
    'store_manager',
    'branch_manager',
    'cashier',
    'salesperson',
  ],
  write_off_debt: ['business_owner', 'store_manager'],
  export_debt_report: ['business_owner', 'store_manager', 'branch_manager', 'viewer'],
  view_suppliers: SCREEN_ROLES['/suppliers'] ?? [],
  create_supplier: ['business_owner', 'store_manager', 'branch_manager', 'stock_manager'],
  record_purchase: ['business_owner', 'store_manager', 'branch_manager', 'stock_manager'],
  record_supplier_payment: ['business_owner', 'store_manager', 'branch_manager', 'stock_manager'],
  export_supplier_report: ['business_owner', 'store_manager', 'branch_manager', 'viewer'],
};

type MaybeRole = string | null | undefined;

export function isRoleKey(role: MaybeRole): role is RoleKey {
  return typeof role === 'string' && Object.hasOwn(ROLE_TABLE, role);
}

/** The label shown for a role; an unknown key is shown as it is. */
export function roleLabel(role: MaybeRole): string {
  if (isRoleKey(role)) return ROLE_TABLE[role].label;
  return role ?? ROLE_TABLE[DEFAULT_ROLE].label;
}

/** Owner, store manager or platform operator: may manage the whole store. */
export function isStoreAdmin(role: MaybeRole): boolean {
  return isRoleKey(role) && ROLE_TABLE[role].storeAdmin;
}

/** Roles meant to be assigned one branch of their store. */
export function isBranchBoundRole(role: MaybeRole): boolean {
  return isRoleKey(role) && ROLE_TABLE[role].branchBound;
}

export function hasPermission(role: MaybeRole, permission: Permission): boolean {
  if (!isRoleKey(role)) return false;
  if (role === 'master_admin') return true;
  return PERMISSION_ROLES[permission].includes(role);
}
