import { describe, expect, it } from 'vitest';
import type { Branch } from '../../admin/organisation';
import { computeBranchScope, mainBranchIdOf } from './branch-scope';
import { ROLE_KEYS } from './roles';

function branch(id: string, branchCode: string): Branch {
  return {
    id,
    businessId: 'shop',
    branchName: id,
    branchCode,
    location: '',
    managerId: null,
    status: 'active',
    createdAt: '2024-01-01T00:00:00.000Z',
  };
}

const TWO_BRANCHES = [branch('kampala', 'KLA'), branch('main', 'Main')];

describe('mainBranchIdOf', () => {
  it.each([
    ['the branch coded main in any letter case', TWO_BRANCHES, 'main'],
    ['the oldest branch when none is coded main', [branch('a', 'A'), branch('b', 'B')], 'a'],
    ['none without branches', [], null],
  ])('%s', (_name, branches, expected) => {
    expect(mainBranchIdOf(branches)).toBe(expected);
  });
});

describe('computeBranchScope', () => {
  const pickers = new Set(['business_owner', 'store_manager', 'master_admin']);

  it.each(ROLE_KEYS.map((role) => [role]))(
    '%s without an assigned branch follows the picker only when the role may pick',
    (role) => {
      const scope = computeBranchScope({
        businessId: 'shop',
        role,
        assignedBranchId: null,
        selectedBranchId: 'kampala',
        branches: TWO_BRANCHES,
      });
      const picks = pickers.has(role);
      expect(scope).toMatchObject({
        mainBranchId: 'main',
        filterBranchId: picks ? 'kampala' : null,
        writeBranchId: picks ? 'kampala' : 'main',
        assignedBranchId: null,
        canSelectBranch: picks,
      });
    },
  );

  it.each([
    ["a branch of another store (the last user's choice)", 'other-shop-branch', TWO_BRANCHES],
    ['a branch deactivated since it was picked', 'closed', TWO_BRANCHES],
    ['a branch of a store that now has one branch', 'kampala', [branch('main', 'MAIN')]],
  ])('a stored choice of %s is ignored', (_name, selectedBranchId, branches) => {
    const scope = computeBranchScope({
      businessId: 'shop',
      role: 'business_owner',
      assignedBranchId: null,
      selectedBranchId,
      branches,
    });
    expect(scope.filterBranchId).toBeNull();
    expect(scope.writeBranchId).toBe('main');
  });

  it.each(ROLE_KEYS.map((role) => [role]))(
    '%s with an assigned branch is held to it whatever was picked',
    (role) => {
      const scope = computeBranchScope({
        businessId: 'shop',
        role,
        assignedBranchId: 'kampala',
        selectedBranchId: 'main',
        branches: TWO_BRANCHES,
      });
      expect(scope).toMatchObject({
        filterBranchId: 'kampala',
        writeBranchId: 'kampala',
        assignedBranchId: 'kampala',
        canSelectBranch: false,
      });
    },
  );

  it.each([
    [
      'nothing picked: all branches listed, new records go to the main branch',
      'shop',
      TWO_BRANCHES,
      'main',
      true,
    ],
    ['a store with one branch offers no picker', 'shop', [branch('main', 'MAIN')], 'main', false],
    ['no business: nothing to pick and nowhere to write', null, [], null, false],
  ] as const)('%s', (_name, businessId, branches, writeBranchId, canSelectBranch) => {
    const scope = computeBranchScope({
      businessId,
      role: 'business_owner',
      assignedBranchId: null,
      selectedBranchId: null,
      branches,
    });
    expect(scope.filterBranchId).toBeNull();
    expect(scope.writeBranchId).toBe(writeBranchId);
    expect(scope.canSelectBranch).toBe(canSelectBranch);
  });
});
