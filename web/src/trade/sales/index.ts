// The sale operations side by side: the local variants (desktop mode, each line leaving a change
// in the sync queue) and the cloud variants (web mode, one idempotent cloud call per line), under
// the same names and with the same arguments and results.

import { recordCartSaleCloud } from './cart-sale-cloud';
import { recordCartSaleLocal } from './cart-sale-local';
import { recordProductSaleCloud, recordServiceSaleCloud, sellStockItemCloud } from './cloud-sales';
import { recordProductSaleLocal, sellStockItemLocal } from './local-sales';
import { recordServiceSaleLocal } from './service-sale';

export { STOCK_CONFLICT_MESSAGE } from './cloud-sales';
export { SERVICE_FEE_INVALID, SERVICE_NAME_REQUIRED } from './service-checks';

export const localSales = {
  sellStockItem: sellStockItemLocal,
  recordProductSale: recordProductSaleLocal,
  recordServiceSale: recordServiceSaleLocal,
  recordCartSale: recordCartSaleLocal,
};

export type SalesOperations = typeof localSales;

// Typed as the local set, so a variant whose arguments or result drift apart fails to compile.
export const cloudSales: SalesOperations = {
  sellStockItem: sellStockItemCloud,
  recordProductSale: recordProductSaleCloud,
  recordServiceSale: recordServiceSaleCloud,
  recordCartSale: recordCartSaleCloud,
};
