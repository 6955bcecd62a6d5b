// React access to the selected branch and to a screen's branch scope, plus the scope for
// callers outside React.

import { useEffect, useState, useSyncExternalStore } from 'react';
import type { Branch } from '../../admin/organisation';
import { errorMessage } from '../../lib/errors';
import { computeBranchScope } from './branch-scope';
import { useAuth } from './context';
import { browserEnvironment, organisationFor } from './environment';
import {
  getSelectedBranchId,
  setSelectedBranchId,
  subscribeSelectedBranch,
} from './selected-branch';
import type { BranchScope, UserProfile } from './types';

export function useSelectedBranch(): {
  selectedBranchId: string | null;
  setSelectedBranchId: (id: string | null) => void;
} {
  const selectedBranchId = useSyncExternalStore(subscribeSelectedBranch, getSelectedBranchId);
  return { selectedBranchId, setSelectedBranchId };
}

/** Active branches of the business; empty without a business or when they cannot be read. */
export async function loadActiveBranches(businessId: string | null | undefined): Promise<Branch[]> {
  if (!businessId) return [];
  try {
    return await organisationFor(browserEnvironment).getBranches(businessId);
  } catch (error) {
    console.warn(`[auth] branches of ${businessId} unavailable:`, errorMessage(error));
    return [];
  }
}

/** The branch scope for `businessId` and the given profile, outside React. */
export async function getBranchScope(
  businessId: string | null,
  profile: Pick<UserProfile, 'role' | 'branchId'> | null,
): Promise<BranchScope> {
  return computeBranchScope({
    businessId,
    role: profile?.role,
    assignedBranchId: profile?.branchId,
    selectedBranchId: getSelectedBranchId(),
    branches: await loadActiveBranches(businessId),
  });
}

/** The branch scope of the signed-in user for `businessId`; follows the branch picker. */
export function useBranchScope(businessId: string | null | undefined): BranchScope {
  const { userProfile } = useAuth();
  const { selectedBranchId } = useSelectedBranch();
  const [loaded, setLoaded] = useState<{ businessId: string; branches: Branch[] } | null>(null);

  useEffect(() => {
    if (!businessId) return undefined;
    // A newer business id cancels the answer for an older one.
    let current = true;
    void loadActiveBranches(businessId).then((branches) => {
      if (current) setLoaded({ businessId, branches });
    });
    return () => {
      current = false;
    };
  }, [businessId]);

  const branches = businessId && loaded?.businessId === businessId ? loaded.branches : [];
  return computeBranchScope({
    businessId,
    role: userProfile?.role,
    assignedBranchId: userProfile?.branchId,
    selectedBranchId,
    branches,
  });
}
