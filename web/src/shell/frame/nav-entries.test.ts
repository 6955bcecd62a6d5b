import { describe, expect, it } from 'vitest';
import { roleLabel } from '../../identity/auth';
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
