// How the catalogue's queued changes (products, stock items and their units) reach the cloud.

import { callFunction } from '../../platform/cloud/rpc';
import { updateRows, upsertRows } from '../../platform/cloud/table-write';
import { errorKind } from '../../lib/errors';
import { CLOUD_COLUMNS, restrictToColumns } from '../../platform/queue/cloud-columns';
import { required, softDelete, upsertInto, versionedUpdate } from '../../platform/queue/push-kit';
import type { PushHandler, PushHandlers } from '../../platform/queue/push-registry';
import type { ChangePayload } from '../../platform/queue/queue-payload';

const replaceStockItemUnits: PushHandler = async ({ payload, nowIso }) => {
  const businessId = required(payload, 'businessId', 'REPLACE_STOCK_ITEM_UNITS');
  const stockItemId = required(payload, 'stockItemId', 'REPLACE_STOCK_ITEM_UNITS');
  const units = Array.isArray(payload.units) ? (payload.units as ChangePayload[]) : [];
  try {
    await callFunction('replace_stock_item_units_atomic', {
      p_business_id: businessId,
      p_stock_item_id: stockItemId,
      p_units: units,
    });
  } catch (error) {
    if (errorKind(error) !== 'missing-function') throw error;
    // A cloud without the function: retire the old units, then write the new ones.
    await updateRows(
      'product_units',
      { isActive: false, updatedAt: nowIso },
      { businessId, stockItemId },
    );
    const rows = units.map((unit) => restrictToColumns(unit, CLOUD_COLUMNS.product_units));
    if (rows.length > 0) await upsertRows('product_units', rows);
  }
};

export const CATALOGUE_PUSH_HANDLERS: PushHandlers = {
  ADD_PRODUCT: upsertInto('products'),
  UPDATE_PRODUCT: versionedUpdate('products'),
  DELETE_PRODUCT: softDelete('products', true),
  REPLACE_STOCK_ITEM_UNITS: replaceStockItemUnits,
  ADD_STOCK_ITEM: upsertInto('stock_items'),
  UPDATE_STOCK_ITEM: versionedUpdate('stock_items'),
  DELETE_STOCK_ITEM: softDelete('stock_items', false),
};
