// Writing a planned item save or a delete through the catalogue operations the caller hands
// over (the data-source facade on screen), each call with a time limit, followed by the
// activity entry. A note that cannot be written never undoes the saved item.

import { errorMessage } from '../../lib/errors';
import { withTimeout } from '../../lib/with-timeout';
import type { NewStockItemFields, StockItem, StockItemChanges, UnitInput } from '../catalogue';
import { deletedItemActivity, savedItemActivity, type ItemActivity } from './item-activity';
import type { ItemSavePlan } from './item-save';

export const WRITE_LIMIT_MS = 30_000;
export const NOTE_LIMIT_MS = 10_000;
export const WRITE_TOO_LONG = 'The request took too long. Please try again.';
export const NOTE_TOO_LONG = 'Activity log timed out.';

export interface ActivityOptions {
  actionType: string;
  description: string;
  userRole: string | null;
  branchId: string | null;
  internalQuantityBefore: number | null;
  internalQuantityAfter: number | null;
  displayQuantityBefore: number | null;
  displayUnitBefore: string | null;
  displayQuantityAfter: number | null;
  displayUnitAfter: string | null;
}

export interface ItemWriteOperations {
  addStockItem(businessId: string, fields: NewStockItemFields, id?: string): Promise<string>;
  updateStockItem(itemId: string, changes: StockItemChanges): Promise<void>;
  deleteStockItem(itemId: string): Promise<void>;
  replaceStockItemUnits(
    businessId: string,
    stockItemId: string,
    units: readonly UnitInput[],
  ): Promise<void>;
  logActivity(
    businessId: string,
    action: string,
    itemName: string,
    performedBy: string,
    performedByUid: string,
    options: ActivityOptions,
  ): Promise<void>;
}

/** Who saves, for which store, and where a new item goes. */
export interface Actor {
  businessId: string;
  uid: string;
  displayName: string;
  role: string | null;
  writeBranchId: string | null;
}

export interface WriteResult {
  itemId: string;
  /** False when the item was saved but its activity note could not be written. */
  noted: boolean;
}

function limited<T>(work: Promise<T>): Promise<T> {
  return withTimeout(work, WRITE_LIMIT_MS, WRITE_TOO_LONG);
}

async function note(
  ops: ItemWriteOperations,
  actor: Actor,
  itemName: string,
  branchId: string | null,
  entry: ItemActivity,
): Promise<boolean> {
  const { action, ...quantities } = entry;
  try {
    await withTimeout(
      ops.logActivity(actor.businessId, action, itemName, actor.displayName, actor.uid, {
        ...quantities,
        userRole: actor.role,
        branchId,
      }),
      NOTE_LIMIT_MS,
      NOTE_TOO_LONG,
    );
    return true;
  } catch (failure) {
    console.warn('[activity-log] could not note the stock change:', errorMessage(failure));
    return false;
  }
}

/**
 * Writes a planned save: the edit of `previous`, or a new item under `reservedId` (the same id
 * on every attempt until one succeeds, so a retried add does not make a second item); then the
 * item's units, then the note.
 */
export async function writeItemSave(
  ops: ItemWriteOperations,
  actor: Actor,
  plan: ItemSavePlan,
  previous: StockItem | null,
  reservedId: string,
): Promise<WriteResult> {
  let itemId: string;
  if (previous !== null) {
    itemId = previous.id;
    await limited(ops.updateStockItem(itemId, plan.fields));
  } else {
    const fields: NewStockItemFields = {
      ...plan.fields,
      branchId: actor.writeBranchId,
      sourceProductId: null,
    };
    itemId = await limited(ops.addStockItem(actor.businessId, fields, reservedId));
  }
  if (plan.units !== null) {
    await limited(ops.replaceStockItemUnits(actor.businessId, itemId, plan.units));
  }
  const branchId = previous !== null ? previous.branchId : actor.writeBranchId;
  const noted = await note(
    ops,
    actor,
    plan.fields.name ?? '',
    branchId,
    savedItemActivity(plan, previous),
  );
  return { itemId, noted };
}

export async function writeItemDelete(
  ops: ItemWriteOperations,
  actor: Actor,
  item: StockItem,
): Promise<WriteResult> {
  await limited(ops.deleteStockItem(item.id));
  const noted = await note(ops, actor, item.name, item.branchId, deletedItemActivity(item));
  return { itemId: item.id, noted };
}
