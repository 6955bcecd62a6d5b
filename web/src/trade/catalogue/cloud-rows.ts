// Cloud reads and writes the catalogue variants share: a store's active unit rows, the look-up
// that recognises an add that already went through, and an update that reports what it changed.

import { cloudClient } from '../../platform/cloud/client';
import { throwOnFailure, type ClientAnswer } from '../../platform/cloud/errors';
import { readRow, readTable, type FilterValue, type Row } from '../../platform/cloud/table-read';
import { errorKind } from '../../lib/errors';

// Hosted projects cap the rows of one answer; units are read in windows of this size.
const UNIT_WINDOW = 1000;

async function readUnitWindows(businessId: string): Promise<Row[]> {
  const rows: Row[] = [];
  for (let offset = 0; ; offset += UNIT_WINDOW) {
    const page = await readTable('product_units', {
      equal: { businessId, isActive: true },
      order: { column: 'id', ascending: true },
      offset,
      limit: UNIT_WINDOW,
    });
    rows.push(...page.rows);
    if (page.rows.length < UNIT_WINDOW) return rows;
  }
}

/** Every active unit row of a store; none when the cloud project has no units table. */
export async function readCloudUnits(businessId: string): Promise<Row[]> {
  try {
    return await readUnitWindows(businessId);
  } catch (error) {
    // A project without the units table (or an older one without some of its columns) lists
    // items bare.
    const kind = errorKind(error);
    if (kind !== 'missing-table' && kind !== 'missing-column') throw error;
    console.warn('[data] unit rows are not available; listing items without units:', error);
    return [];
  }
}

/** The id of the row of that store, when an earlier attempt of an add already made it. */
export async function findExistingId(
  table: string,
  id: string,
  businessId: string,
): Promise<string | null> {
  try {
    const row = await readRow(table, { columns: ['id'], equal: { id, businessId } });
    return row === null ? null : String(row.id);
  } catch (error) {
    console.warn(`[data] could not look up ${table} ${id} after a failed insert:`, error);
    return null;
  }
}

interface ReturningBuilder extends PromiseLike<ClientAnswer> {
  eq(column: string, value: FilterValue): ReturningBuilder;
  is(column: string, value: null): ReturningBuilder;
  select(columns: string): ReturningBuilder;
}

/**
 * Updates the row matching `match` (only while not deleted, when `liveOnly`) and returns its id,
 * or null when no row was changed: missing, deleted, or not writable for this user.
 */
export async function updateReturningId(
  table: string,
  changes: Row,
  match: Readonly<Record<string, FilterValue>>,
  liveOnly = true,
): Promise<string | null> {
  let query = cloudClient().from(table).update(changes) as unknown as ReturningBuilder;
  for (const [column, value] of Object.entries(match)) query = query.eq(column, value);
  if (liveOnly) query = query.is('deletedAt', null);
  const answer = await query.select('id');
  throwOnFailure(answer);
  const rows = Array.isArray(answer.data) ? (answer.data as Row[]) : [];
  return rows.length === 0 ? null : String(rows[0]?.id);
}
