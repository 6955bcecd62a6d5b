// The branch scope of a screen: which branch its lists show and which branch its new
// records carry, from the user's assigned branch, the picked branch and the store's branches.

import type { Branch } from '../../admin/organisation';
import type { BranchScope } from './types';

const BRANCH_PICKING_ROLES: readonly string[] = ['business_owner', 'store_manager', 'master_admin'];

export interface BranchScopeInputs {
  businessId: string | null | undefined;
  role: string | null | undefined;
  assignedBranchId: string | null | undefined;
  selectedBranchId: string | null | undefined;
  branches: readonly Branch[];
}

/** The main branch: coded "main" in any letter case, else the oldest, else none. */
export function mainBranchIdOf(branches: readonly Branch[]): string | null {
  const main = branches.find((branch) => branch.branchCode.toLowerCase() === 'main');
  return (main ?? branches[0])?.id ?? null;
}

export function computeBranchScope(inputs: BranchScopeInputs): BranchScope {
  const assigned = inputs.assignedBranchId || null;
  const mainBranchId = mainBranchIdOf(inputs.branches);
  const canSelectBranch =
    Boolean(inputs.businessId) &&
    assigned === null &&
    BRANCH_PICKING_ROLES.includes(inputs.role ?? '') &&
    inputs.branches.length > 1;
  // The stored choice outlives the user who made it (a shared computer, another store, a
  // branch closed since): it counts only while it is one the picker would offer this user.
  const picked = inputs.selectedBranchId || null;
  const selected =
    canSelectBranch && inputs.branches.some((branch) => branch.id === picked) ? picked : null;
  return {
    branches: [...inputs.branches],
    mainBranchId,
    filterBranchId: assigned ?? selected,
    writeBranchId: assigned ?? selected ?? mainBranchId,
    canSelectBranch,
    assignedBranchId: assigned,
  };
}
