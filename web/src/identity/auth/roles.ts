// The roles of the system, their labels and the groupings other screens test, and the
// debtor and supplier permissions. Everything here is a pure lookup on the role key.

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

// master_admin holds every permission and is therefore not listed.
const PERMISSION_ROLES: Readonly<Record<Permission, readonly RoleKey[]>> = {
  view_debtors: [
    'business_owner',
    'store_manager',
    'branch_manager',
    'cashier',
    'salesperson',
    'viewer',
  ],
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
  view_suppliers: ['business_owner', 'store_manager', 'branch_manager', 'stock_manager', 'viewer'],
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
