// Branches of a store, oldest first. Only read here; branches are managed in the cloud by the
// branch administration screens.

import { errorKind } from '../../lib/errors';
import { readTable } from '../cloud/table-read';
import { selectAll } from '../../store/db';
import { localOperation } from './local-operation';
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
