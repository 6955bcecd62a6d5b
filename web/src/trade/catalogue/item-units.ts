// Replacing the whole unit hierarchy of one stock item. Dropped units stay stored but inactive;
// a unit passed again with its id stays the same row across edits.

import { callFunction } from '../../platform/cloud/rpc';
import { updateRows, upsertRows } from '../../platform/cloud/table-write';
import { nowIso } from '../../platform/operation/records';
import { errorKind } from '../../lib/errors';
import { selectAll } from '../../store/db';
import { commitWithChange } from '../../platform/queue/queue';
import { localBinding } from './local-rows';
import {
  completeUnits,
  replaceUnitsKey,
  unitListProblem,
  type CheckOrder,
  type CompletedUnit,
  type UnitInput,
} from './unit-rules';

const UNIT_COLUMNS = [
  'id',
  'businessId',
  'productId',
  'stockItemId',
  'unitName',
  'unitLabel',
  'barcode',
  'conversionToSmallestUnit',
  'sellingPrice',
  'autoCalculatedPrice',
  'manualOverridePrice',
  'finalSellingPrice',
  'isPriceOverridden',
  'pricingMode',
  'parentUnitId',
  'conversionToParent',
  'purchaseCost',
  'isSmallestUnit',
  'isDefaultSalesUnit',
  'isDefaultPurchaseUnit',
  'canSell',
  'canPurchase',
  'isActive',
  'createdAt',
  'updatedAt',
] as const satisfies readonly (keyof CompletedUnit)[];

// A unit passed again keeps its row and its first creation time; everything else is rewritten.
const UPSERT_UNIT = `INSERT INTO product_units (${UNIT_COLUMNS.map((c) => `"${c}"`).join(', ')})
  VALUES (${UNIT_COLUMNS.map(() => '?').join(', ')})
  ON CONFLICT(id) DO UPDATE SET ${UNIT_COLUMNS.filter((c) => c !== 'id' && c !== 'createdAt')
    .map((c) => `"${c}" = excluded."${c}"`)
    .join(', ')}`;

function checkedUnits(units: readonly UnitInput[], order: CheckOrder): void {
  const problem = unitListProblem(units, order);
  if (problem !== null) throw new Error(problem);
}

export const FOREIGN_UNIT = 'A unit of another item cannot be reused here.';

// A unit id names a row of this item; upserting another item's unit would move it silently.
async function refuseUnitsOfOtherItems(
  businessId: string,
  stockItemId: string,
  units: readonly CompletedUnit[],
): Promise<void> {
  const ids = units.map((unit) => unit.id);
  const foreign = await selectAll(
    `SELECT id FROM product_units WHERE id IN (${ids.map(() => '?').join(', ')})
       AND (stockItemId IS NOT ? OR businessId IS NOT ?)`,
    [...ids, stockItemId, businessId],
  );
  if (foreign.length > 0) throw new Error(FOREIGN_UNIT);
}

/**
 * Local: the statements run one by one (the local store has no transactions), so a failure
 * part-way leaves only the units written so far active; the failure is raised unchanged.
 */
export async function replaceStockItemUnitsLocal(
  businessId: string,
  stockItemId: string,
  units: readonly UnitInput[],
): Promise<void> {
  checkedUnits(units, 'local');
  const now = nowIso();
  const completed = completeUnits(units, { businessId, stockItemId, now, stampCreated: true });
  await refuseUnitsOfOtherItems(businessId, stockItemId, completed);
  const retire = {
    sql: `UPDATE product_units SET isActive = 0, updatedAt = ?
     WHERE businessId = ? AND stockItemId = ? AND isActive = 1`,
    values: [now, businessId, stockItemId],
  };
  const upserts = completed.map((unit) => ({
    sql: UPSERT_UNIT,
    values: UNIT_COLUMNS.map((column) => localBinding(unit[column])),
  }));
  await commitWithChange(
    [retire, ...upserts],
    'REPLACE_STOCK_ITEM_UNITS',
    'product_units',
    stockItemId,
    {
      businessId,
      stockItemId,
      units: completed,
      idempotencyKey: replaceUnitsKey(stockItemId, now),
    },
  );
}

/** Cloud: one server function call replaces the hierarchy in one transaction. */
export async function replaceStockItemUnitsCloud(
  businessId: string,
  stockItemId: string,
  units: readonly UnitInput[],
): Promise<void> {
  checkedUnits(units, 'cloud');
  const now = nowIso();
  const completed = completeUnits(units, { businessId, stockItemId, now, stampCreated: false });
  try {
    await callFunction('replace_stock_item_units_atomic', {
      p_business_id: businessId,
      p_stock_item_id: stockItemId,
      p_units: completed,
    });
    return;
  } catch (error) {
    // A project without the server function: the replacement is done in two plain requests.
    if (errorKind(error) !== 'missing-function') throw error;
    console.warn('[data] replace_stock_item_units_atomic is not installed; replacing in two steps');
  }
  await updateRows(
    'product_units',
    { isActive: false, updatedAt: now },
    { businessId, stockItemId },
  );
  await upsertRows('product_units', completed, { onConflict: 'id' });
}
