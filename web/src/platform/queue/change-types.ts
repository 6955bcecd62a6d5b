// The kinds of change a local write leaves in the sync queue, each replayed in the cloud
// by its own push handler.

export const SYNC_CHANGE_TYPES = [
  'ADD_PRODUCT',
  'UPDATE_PRODUCT',
  'DELETE_PRODUCT',
  'RECORD_PRODUCT_SALE',
  'REPLACE_STOCK_ITEM_UNITS',
  'ADD_STOCK_ITEM',
  'UPDATE_STOCK_ITEM',
  'DELETE_STOCK_ITEM',
  'SELL_STOCK_ITEM',
  'RECORD_CART_SALE',
  'CREATE_BUSINESS',
  'UPDATE_BUSINESS',
  'CREATE_USER',
  'UPDATE_USER',
  'DELETE_USER',
  'LOG_ACTIVITY',
  'MARK_SYSTEM_INITIALIZED',
  'CREATE_STOCK_COUNT_SESSION',
  'SAVE_STOCK_COUNT_ITEM',
  'UPDATE_STOCK_COUNT_SESSION_STATUS',
  'APPROVE_STOCK_COUNT_SESSION',
  'CREATE_DEBTOR',
  'RECORD_CREDIT_DEBT',
  'RECORD_DEBTOR_PAYMENT',
  'WRITE_OFF_DEBT',
  'CREATE_SUPPLIER',
  'RECORD_PURCHASE',
  'RECORD_SUPPLIER_PAYMENT',
] as const;

export type SyncChangeType = (typeof SYNC_CHANGE_TYPES)[number];

export type SyncStatus = 'pending' | 'syncing' | 'synced' | 'failed';

/** Failed pushes after which a change is given up; a final failure sets this count at once. */
export const MAX_RETRY_ATTEMPTS = 5;
