// The records and pure rules of the domains that screens show and compute with, and the sync
// queue's state the sync screen watches: a screen imports them from the facade, never from
// another area's folder.

export { activityDescription } from '../../admin/organisation/activity-texts';
export { DEFAULT_FOOTER_NOTE, DEFAULT_RECEIPT_PREFIX } from '../../admin/organisation/records';
export type { BusinessChanges } from '../../admin/organisation';
export type { Product, StockItem } from '../../trade/catalogue';
export { toCents, type Debtor } from '../../trade/debtors';
export { receiptFromSale, type ReceiptData } from '../../trade/receipts';
export {
  barcodeIndex,
  buildUnitPriceLadder,
  formatQuantity,
  formatStockBalance,
  getSellableUnitNames,
  getSmallestUnitName,
  getUnitChoices,
  getUnitSellingPrice,
  hasMultipleUnits,
  isMeasuredUnit,
  lookUpBarcode,
  quantityStep,
  roundPrice,
  roundQuantity,
  toBaseQuantity,
  unitDisplayName,
  validateQuantity,
  type BarcodeIndex,
  type ItemUnit,
  type UnitItem,
} from '../../trade/units';
export { MAX_RETRY_ATTEMPTS, type SyncQueueRow } from '../../platform/queue/queue';
export {
  MONITOR_ROW_LIMIT,
  discardFailedChange,
  queueCounts,
  recentChanges,
  retryFailedChange,
  type QueueCounts,
} from '../../platform/queue/queue-admin';
export { getPendingCount, runSync } from '../../sync/engine';
