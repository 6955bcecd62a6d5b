// Chooses the branch every screen filters by, for users who may choose and only when the
// business has more than one branch.

import { Select } from '../../ui';
import { useBranchScope, useSelectedBranch } from '../../identity/auth';

const ALL_BRANCHES = '';

export function BranchPicker({ businessId }: { businessId: string | null | undefined }) {
  const scope = useBranchScope(businessId);
  const { selectedBranchId, setSelectedBranchId } = useSelectedBranch();
  if (!scope.canSelectBranch || scope.branches.length <= 1) return null;

  const options = [
    { value: ALL_BRANCHES, label: 'All branches' },
    ...scope.branches.map((branch) => ({ value: branch.id, label: branch.branchName })),
  ];
  const current = scope.branches.some((branch) => branch.id === selectedBranchId)
    ? (selectedBranchId ?? ALL_BRANCHES)
    : ALL_BRANCHES;
  return (
    <div className="k-branch-picker">
      <Select
        label="Branch"
        options={options}
        value={current}
        onChange={(event) =>
          setSelectedBranchId(event.target.value === ALL_BRANCHES ? null : event.target.value)
        }
      />
    </div>
  );
}
