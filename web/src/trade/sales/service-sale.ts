// Service and labour charges. They touch no stock, but the local store records every sale line
// against a stock item, so a desktop service sale adds a one-off service item, sells it once and
// deletes it; the sync queue replays those three changes in the cloud in the same order.

import { errorMessage } from '../../lib/errors';
import { localOperation } from '../../platform/operation/local-operation';
import { localCatalogue } from '../catalogue';
import { sellStockItemLocal } from './local-sales';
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
      await discardServiceItem(itemId);
      throw error;
    }
    await localCatalogue.deleteStockItem(itemId);
  });
}

// A service item whose sale failed would otherwise stay in the catalogue as a live item with
// one unit in stock.
async function discardServiceItem(itemId: string): Promise<void> {
  try {
    await localCatalogue.deleteStockItem(itemId);
  } catch (error) {
    console.error('[desktop-db.recordServiceSale] removing the unsold service item failed:', {
      itemId,
      error: errorMessage(error),
    });
  }
}
