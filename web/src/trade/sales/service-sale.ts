// Service and labour charges. They touch no stock, but the local store records every sale line
// against a stock item, so a desktop service sale adds a one-off service item, sells it once and
// deletes it; the sync queue replays those three changes in the cloud in the same order.

import { errorMessage } from '../../lib/errors';
import { localOperation } from '../../platform/operation/local-operation';
import { localCatalogue } from '../catalogue';
import { saleKeyRecorded, sellStockItemLocal } from './local-sales';
import { SERVICE_ROW_FAILED, checkService } from './service-checks';

export async function recordServiceSaleLocal(
  businessId: string,
  serviceName: string,
  fee: number,
  clientName: string,
  staffName: string,
  staffUid: string,
  branchId?: string | null,
  idempotencyKey?: string | null,
): Promise<void> {
  const name = checkService(serviceName, fee);
  await localOperation('recordServiceSale', async () => {
    if (await saleKeyRecorded('item_sales', businessId, idempotencyKey)) return;
    const itemId = await localCatalogue.addStockItem(businessId, {
      name,
      category: 'service',
      price: fee,
      quantity: 1,
      unit: 'service',
    });
    if (!itemId) throw new Error(SERVICE_ROW_FAILED);
    try {
      await sellStockItemLocal(
        businessId,
        itemId,
        clientName,
        1,
        staffName,
        staffUid,
        undefined,
        undefined,
        branchId,
        idempotencyKey,
      );
    } catch (error) {
      await discardServiceItem(itemId, 'removing the unsold service item failed');
      throw error;
    }
    // Sold: a failing clean-up does not make the sale unrecorded, and reporting it failed would
    // invite a second sale.
    await discardServiceItem(itemId, 'removing the sold service item failed');
  });
}

// A service item left behind would stay in the catalogue as a live item (with one unit in stock
// if its sale failed). Its removal failing is logged, never reported as the sale failing.
async function discardServiceItem(itemId: string, failure: string): Promise<void> {
  try {
    await localCatalogue.deleteStockItem(itemId);
  } catch (error) {
    console.error(`[desktop-db.recordServiceSale] ${failure}:`, {
      itemId,
      error: errorMessage(error),
    });
  }
}
