// Branches of a store, oldest first, read from either store; and the branch writes of the
// administration screens, which exist only in the cloud store: a branch is made once for every
// device of the store, and the local store receives it with the next pull.

import { errorKind, KindedError } from '../../lib/errors';
import { readRow, readTable } from '../../platform/cloud/table-read';
import { insertRowReturningId, updateRows } from '../../platform/cloud/table-write';
import { selectAll } from '../../store/db';
import { localOperation } from '../../platform/operation/local-operation';
import { nowIso, type Row } from '../../platform/operation/records';
import { toBranch, type Branch } from './records';

export function getBranchesLocal(businessId: string): Promise<Branch[]> {
  return localOperation('getBranches', () => readLocal(businessId, true));
}

export function getAllBranchesLocal(businessId: string): Promise<Branch[]> {
  return localOperation('getAllBranches', () => readLocal(businessId, false));
}

export function getBranchesCloud(businessId: string): Promise<Branch[]> {
  return readCloud(businessId, true);
}

export function getAllBranchesCloud(businessId: string): Promise<Branch[]> {
  return readCloud(businessId, false);
}

async function readLocal(businessId: string, activeOnly: boolean): Promise<Branch[]> {
  const active = activeOnly ? " AND status = 'active'" : '';
  const rows = await selectAll(
    `SELECT * FROM branches WHERE businessId = ?${active} ORDER BY createdAt ASC`,
    [businessId],
  );
  return rows.map((row) => toBranch(row, businessId));
}

// A cloud project without the branches table simply has no branches yet.
async function readCloud(businessId: string, activeOnly: boolean): Promise<Branch[]> {
  try {
    const { rows } = await readTable('branches', {
      equal: activeOnly ? { businessId, status: 'active' } : { businessId },
      order: { column: 'createdAt', ascending: true },
    });
    return rows.map((row) => toBranch(row, businessId));
  } catch (error) {
    if (errorKind(error) !== 'missing-table') throw error;
    console.warn('[data] branches table is missing in the cloud store:', error);
    return [];
  }
}

// ---------------------------------------------------------------------------------------------
// Branch writes (cloud only)

export interface NewBranchFields {
  branchName: string;
  location?: string | null;
  branchCode?: string | null;
  managerId?: string | null;
}

export interface BranchChanges {
  branchName?: string;
  location?: string;
  branchCode?: string;
  managerId?: string | null;
}

export const BRANCH_NOT_FOUND = 'Branch not found.';
export const MAIN_BRANCH_STAYS = 'The main branch cannot be deactivated.';

const BRANCH_CODE_LENGTH = 24;

/** The code typed, trimmed and lower-cased; without one, a code made from the name. */
export function branchCodeFor(name: string, code?: string | null): string {
  const typed = (code ?? '').trim();
  if (typed !== '') return typed.toLowerCase();
  const derived = name
    .trim()
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '_')
    .replace(/^_/, '')
    .replace(/_$/, '')
    .slice(0, BRANCH_CODE_LENGTH);
  return derived === '' ? 'branch' : derived;
}

export function isMainBranchCode(code: unknown): boolean {
  return typeof code === 'string' && code.toLowerCase() === 'main';
}

/** Adds an active branch to the store and returns its id. */
export function createBranch(businessId: string, fields: NewBranchFields): Promise<string> {
  return insertRowReturningId('branches', {
    businessId,
    branchName: fields.branchName.trim(),
    branchCode: branchCodeFor(fields.branchName, fields.branchCode),
    location: (fields.location ?? '').trim(),
    managerId: fields.managerId ?? null,
    status: 'active',
    createdAt: nowIso(),
  });
}

/** Writes the given fields only; with none given, nothing is sent. */
export async function updateBranch(branchId: string, changes: BranchChanges): Promise<void> {
  const patch: Row = {};
  if (changes.branchName !== undefined) patch.branchName = changes.branchName.trim();
  if (changes.location !== undefined) patch.location = changes.location.trim();
  if (changes.branchCode !== undefined) patch.branchCode = changes.branchCode.trim().toLowerCase();
  if (changes.managerId !== undefined) patch.managerId = changes.managerId;
  if (Object.keys(patch).length === 0) return;
  await updateRows('branches', patch, { id: branchId });
}

/** Marks the branch inactive; what names it (sales, stock, logs) keeps naming it. */
export async function deactivateBranch(branchId: string): Promise<void> {
  const row = await readRow('branches', {
    columns: ['branchCode', 'businessId'],
    equal: { id: branchId },
  });
  if (row === null) throw new KindedError(BRANCH_NOT_FOUND, 'refused');
  if (isMainBranchCode(row.branchCode)) throw new KindedError(MAIN_BRANCH_STAYS, 'refused');
  await updateRows('branches', { status: 'inactive' }, { id: branchId });
}
