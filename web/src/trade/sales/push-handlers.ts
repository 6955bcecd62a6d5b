// How sales made offline reach the cloud: each through the cloud's idempotent sale function.

import type { PushHandlers, QueuedChange } from '../../platform/queue/push-registry';
import { replayCart } from './cart-sale-replay';
import { PRODUCT_SALE, replaySale, STOCK_ITEM_SALE } from './sale-replay';

function saleOf(change: QueuedChange) {
  return {
    payload: change.payload,
    queueId: change.row.id,
    batchId: change.row.batch_id ?? change.batchId,
    nowIso: change.nowIso,
  };
}

export const SALES_PUSH_HANDLERS: PushHandlers = {
  RECORD_PRODUCT_SALE: (change) => replaySale(PRODUCT_SALE, saleOf(change)),
  SELL_STOCK_ITEM: (change) => replaySale(STOCK_ITEM_SALE, saleOf(change)),
  RECORD_CART_SALE: (change) => replayCart(saleOf(change)),
};
