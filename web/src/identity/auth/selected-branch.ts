// The branch picked in the frame's branch picker, shared by every screen. Null means all
// branches. Kept in local storage so that the choice survives a restart.

import { readKey, removeKey, SELECTED_BRANCH_KEY, writeKey } from './stored-state';

function fromStored(value: string | null): string | null {
  return value === null || value === '' || value === 'all' ? null : value;
}

let selected: string | null | undefined;
const listeners = new Set<() => void>();

export function getSelectedBranchId(): string | null {
  selected ??= fromStored(readKey('local', SELECTED_BRANCH_KEY));
  return selected;
}

/** Null or "all" selects all branches and forgets the stored choice. */
export function setSelectedBranchId(id: string | null): void {
  const next = fromStored(id);
  if (next === null) removeKey('local', SELECTED_BRANCH_KEY);
  else writeKey('local', SELECTED_BRANCH_KEY, next);
  if (next === selected) return;
  selected = next;
  for (const listener of [...listeners]) listener();
}

export function subscribeSelectedBranch(listener: () => void): () => void {
  const entry = () => listener();
  listeners.add(entry);
  return () => {
    listeners.delete(entry);
  };
}
