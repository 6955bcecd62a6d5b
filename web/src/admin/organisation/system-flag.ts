// The one-time flag that marks the system as set up (its first platform operator exists).

import { errorKind } from '../../lib/errors';
import { upsertRows } from '../../platform/cloud/table-write';
import { execute, selectOne } from '../../store/db';
import { enqueue } from '../../platform/queue/queue';
import { localOperation } from '../../platform/operation/local-operation';
import { nowIso } from '../../platform/operation/records';

/** Set up when the flag is stored, or when a platform operator already has a profile. */
export async function isSystemInitializedLocal(): Promise<boolean> {
  try {
    const flag = await selectOne("SELECT 1 AS found FROM system WHERE key = 'initialized'");
    if (flag !== null) return true;
    const admin = await selectOne(
      "SELECT 1 AS found FROM users WHERE role = 'master_admin' LIMIT 1",
    );
    return admin !== null;
  } catch (error) {
    console.error('[desktop-db.isSystemInitialized] failed, assuming false:', error);
    return false;
  }
}

export function markSystemInitializedLocal(uid: string): Promise<void> {
  return localOperation('markSystemInitialized', async () => {
    const at = nowIso();
    await execute(
      'INSERT OR REPLACE INTO system (key, "by", "at") VALUES (\'initialized\', ?, ?)',
      [uid, at],
    );
    await enqueue('MARK_SYSTEM_INITIALIZED', 'system', 'initialized', { by: uid, at });
  });
}

export async function markSystemInitializedCloud(uid: string): Promise<void> {
  try {
    await upsertRows(
      'system',
      { key: 'initialized', by: uid, at: nowIso() },
      { onConflict: 'key' },
    );
  } catch (error) {
    if (errorKind(error) !== 'missing-table') throw error;
    console.warn('[data] system table is missing in the cloud store; flag not stored:', error);
  }
}
