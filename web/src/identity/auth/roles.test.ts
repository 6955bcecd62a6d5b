import { describe, expect, it } from 'vitest';
import {
  hasPermission,
  isBranchBoundRole,
  isStoreAdmin,
  PERMISSIONS,
  ROLE_KEYS,
  roleLabel,
  type Permission,
  type RoleKey,
} from './roles';

describe('roles', () => {
  it.each<[RoleKey, string, boolean, boolean]>([
    ['master_admin', 'System Admin', true, false],
    ['business_owner', 'Business Owner', true, false],
    ['store_manager', 'Store Manager', true, false],
    ['branch_manager', 'Branch Manager', false, true],
    ['stock_manager', 'Stock Manager', false, true],
    ['cashier', 'Cashier', false, true],
    ['salesperson', 'Salesperson', false, true],
    ['viewer', 'Viewer', false, false],
  ])('%s: label %s, store admin %s, branch bound %s', (role, label, admin, bound) => {
    expect(roleLabel(role)).toBe(label);
    expect(isStoreAdmin(role)).toBe(admin);
    expect(isBranchBoundRole(role)).toBe(bound);
  });

  it.each([null, undefined, '', 'owner', 'MASTER_ADMIN', 'toString', '__proto__'])(
    'an unknown role %j is neither admin nor branch bound and holds no permission',
    (role) => {
      expect(isStoreAdmin(role)).toBe(false);
      expect(isBranchBoundRole(role)).toBe(false);
      for (const permission of PERMISSIONS) expect(hasPermission(role, permission)).toBe(false);
    },
  );
});

describe('hasPermission', () => {
  // Rows: permissions; columns in ROLE_KEYS order without master_admin, who holds them all.
  //                                            own sto bra sto cas sal vie
  const matrix: Record<Permission, string> = {
    view_debtors: /*                         */ 'x   x   x   .   x   x   x',
    create_debtor: /*                        */ 'x   x   x   .   x   x   .',
    record_credit_sale: /*                   */ 'x   x   x   .   x   x   .',
    receive_debtor_payment: /*               */ 'x   x   x   .   x   x   .',
    write_off_debt: /*                       */ 'x   x   .   .   .   .   .',
    export_debt_report: /*                   */ 'x   x   x   .   .   .   x',
    view_suppliers: /*                       */ 'x   x   x   x   .   .   x',
    create_supplier: /*                      */ 'x   x   x   x   .   .   .',
    record_purchase: /*                      */ 'x   x   x   x   .   .   .',
    record_supplier_payment: /*              */ 'x   x   x   x   .   .   .',
    export_supplier_report: /*               */ 'x   x   x   .   .   .   x',
  };
  const columns = ROLE_KEYS.filter((role) => role !== 'master_admin');

  it.each(PERMISSIONS.map((permission) => [permission]))('%s for every role', (permission) => {
    const marks = matrix[permission].split(/\s+/);
    const expected = Object.fromEntries(columns.map((role, index) => [role, marks[index] === 'x']));
    const actual = Object.fromEntries(
      columns.map((role) => [role, hasPermission(role, permission)]),
    );
    expect(actual).toEqual(expected);
    expect(hasPermission('master_admin', permission)).toBe(true);
  });
});
