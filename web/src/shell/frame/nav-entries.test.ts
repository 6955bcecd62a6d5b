import { describe, expect, it } from 'vitest';
import { hasPermission, mayOpenRoute, ROLE_KEYS, roleLabel } from '../../identity/auth';
import { BUSINESS_TYPE_KEYS } from '../../platform/business-types';
import { quickActions } from '../../reporting/dashboard/screen/dashboard-view';
import { isActiveEntry, navEntriesFor, NAV_ENTRIES, roleBadgeText } from './nav-entries';

describe('navigation by role', () => {
  it('shows each role its entries, in order', () => {
    const cases: [string | null, string[]][] = [
      [
        'viewer',
        [
          'Dashboard',
          'Stock Count',
          'Sales History',
          'Debtors',
          'Suppliers',
          'Reports & Analytics',
          'Store Projections',
          'Staff Performance',
        ],
      ],
      [
        'cashier',
        [
          'Dashboard',
          'Stock Count',
          'Record Sale',
          'Sales History',
          'Debtors',
          'Reports & Analytics',
        ],
      ],
      ['stock_manager', ['Dashboard', 'Stock Management', 'Stock Count', 'Suppliers']],
      [
        'master_admin',
        [
          'Dashboard',
          'Stock Count',
          'Staff & Users',
          'Platform Overview',
          'Live Activity',
          'Stores',
          'Audit Log',
          'Sync Conflicts',
          'Sync Queue',
        ],
      ],
      ['someone_else', []],
      [null, []],
    ];
    for (const [role, labels] of cases) {
      expect(
        navEntriesFor(role).map((entry) => entry.label),
        String(role),
      ).toEqual(labels);
    }
    expect(navEntriesFor('business_owner')).toHaveLength(14);
  });

  it('marks an entry active on its path and below it, not on a longer sibling', () => {
    const history = NAV_ENTRIES.find((entry) => entry.path === '/history')!;
    expect(isActiveEntry(history, '/history')).toBe(true);
    expect(isActiveEntry(history, '/history/123')).toBe(true);
    expect(isActiveEntry(history, '/historyx')).toBe(false);
  });

  it('labels the role badge, with "Staff" for viewers and unknown roles', () => {
    const cases: [string | null | undefined, string][] = [
      ['master_admin', 'System Admin'],
      ['branch_manager', 'Branch Manager'],
      ['salesperson', 'Salesperson'],
      ['viewer', 'Staff'],
      ['auditor', 'Staff'],
      [null, 'Salesperson'],
      [undefined, 'Salesperson'],
    ];
    for (const [role, text] of cases) expect(roleBadgeText(role, roleLabel)).toBe(text);
  });
});

// The menu, the dashboard's quick actions and the debtor and supplier screens read one table of
// which role opens which screen; a role the menu hides a screen from is never offered or
// admitted to it elsewhere, and the reverse.
describe('one screen table for the menu, the quick actions and the screens', () => {
  const roles: readonly string[] = [...ROLE_KEYS, 'auditor'];

  it.each(roles)('%s is offered exactly the screens its menu lists', (role) => {
    const listed = new Set(navEntriesFor(role).map((entry) => entry.path));
    for (const entry of NAV_ENTRIES) {
      expect(mayOpenRoute(role, entry.path), entry.path).toBe(listed.has(entry.path));
    }
    for (const type of BUSINESS_TYPE_KEYS) {
      for (const action of quickActions(type, role)) {
        const screen = NAV_ENTRIES.find((entry) => isActiveEntry(entry, action.route));
        if (screen !== undefined) expect(listed.has(screen.path), action.route).toBe(true);
      }
    }
  });

  it.each(roles.filter((role) => role !== 'master_admin'))(
    '%s may view debtors and suppliers exactly when its menu lists them',
    (role) => {
      const listed = new Set(navEntriesFor(role).map((entry) => entry.path));
      expect(hasPermission(role, 'view_debtors')).toBe(listed.has('/debtors'));
      expect(hasPermission(role, 'view_suppliers')).toBe(listed.has('/suppliers'));
    },
  );

  it('covers a route below a screen by that screen and leaves an unknown route open', () => {
    expect(mayOpenRoute('cashier', '/admin/users/u-1')).toBe(false);
    expect(mayOpenRoute('store_manager', '/admin/users/u-1')).toBe(true);
    expect(mayOpenRoute('store_manager', '/admin/overview')).toBe(false);
    expect(mayOpenRoute('cashier', '/help')).toBe(true);
  });
});
