// What the pull reads and how: the cloud tables kept as local snapshots, their columns
// (the same names in both stores), which queued change types hold which tables back, and
// the columns that need care on the way in.

import type { SyncChangeType } from '../platform/queue/change-types';
import { CLOUD_COLUMNS, type CloudTable } from '../platform/queue/cloud-columns';

export const PULL_PAGE_SIZE = 1000;

/** The ledger tables name their columns in snake_case. */
export const LEDGER_TABLES = [
  'debtors',
  'debtor_transactions',
  'debtor_payments',
  'suppliers',
  'purchase_records',
  'purchase_items',
  'supplier_payments',
] as const satisfies readonly CloudTable[];

const SHARED_TABLES = [
  'businesses',
  'branches',
  'users',
  'products',
  'stock_items',
  'product_units',
  'product_sales',
  'item_sales',
  'activity_logs',
] as const satisfies readonly CloudTable[];

const PULLED = [...SHARED_TABLES, 'system', ...LEDGER_TABLES] as const;

export type PullTable = (typeof PULLED)[number];

/**
 * Columns read from the cloud for each pulled table; also the local column names. The
 * stock count tables are pushed but never pulled.
 */
export const PULL_COLUMNS: Readonly<Record<PullTable, readonly string[]>> = Object.fromEntries(
  PULLED.map((table) => [table, CLOUD_COLUMNS[table]]),
) as Record<PullTable, readonly string[]>;

export function isPullTable(table: string): table is PullTable {
  return Object.hasOwn(PULL_COLUMNS, table);
}

/** Tables pulled for the platform operator, in pull order. */
export const MASTER_PULL_TABLES: readonly PullTable[] = [...SHARED_TABLES, 'system'];

/** Tables pulled for every other role, in pull order. */
export const STORE_PULL_TABLES: readonly PullTable[] = [...SHARED_TABLES, ...LEDGER_TABLES];

/**
 * Key column for a stable page order, so that rows cannot slip between pages while the
 * cloud table changes under a pull.
 */
export function orderColumn(table: PullTable): string {
  if (table === 'users') return 'uid';
  if (table === 'system') return 'key';
  return 'id';
}

/** Tables a queued change of each type writes; they are not replaced while it waits. */
export const TABLES_TOUCHED_BY_CHANGE: Readonly<Record<SyncChangeType, readonly string[]>> = {
  ADD_PRODUCT: ['products'],
  UPDATE_PRODUCT: ['products'],
  DELETE_PRODUCT: ['products'],
  RECORD_PRODUCT_SALE: ['product_sales', 'products'],
  ADD_STOCK_ITEM: ['stock_items'],
  UPDATE_STOCK_ITEM: ['stock_items'],
  DELETE_STOCK_ITEM: ['stock_items'],
  REPLACE_STOCK_ITEM_UNITS: ['product_units'],
  SELL_STOCK_ITEM: ['item_sales', 'stock_items'],
  RECORD_CART_SALE: [
    'item_sales',
    'product_sales',
    'stock_items',
    'products',
    'debtors',
    'debtor_transactions',
    'activity_logs',
  ],
  CREATE_BUSINESS: ['businesses'],
  UPDATE_BUSINESS: ['businesses'],
  CREATE_USER: ['users'],
  UPDATE_USER: ['users'],
  DELETE_USER: ['users'],
  LOG_ACTIVITY: ['activity_logs'],
  MARK_SYSTEM_INITIALIZED: ['system'],
  CREATE_STOCK_COUNT_SESSION: ['stock_count_sessions'],
  UPDATE_STOCK_COUNT_SESSION_STATUS: ['stock_count_sessions'],
  SAVE_STOCK_COUNT_ITEM: ['stock_count_items'],
  APPROVE_STOCK_COUNT_SESSION: ['stock_count_sessions', 'products', 'stock_items', 'activity_logs'],
  CREATE_DEBTOR: ['debtors'],
  RECORD_CREDIT_DEBT: ['debtors', 'debtor_transactions'],
  WRITE_OFF_DEBT: ['debtors', 'debtor_transactions'],
  RECORD_DEBTOR_PAYMENT: ['debtors', 'debtor_transactions', 'debtor_payments'],
  CREATE_SUPPLIER: ['suppliers'],
  RECORD_PURCHASE: ['suppliers', 'purchase_records', 'purchase_items', 'stock_items'],
  RECORD_SUPPLIER_PAYMENT: ['suppliers', 'purchase_records', 'supplier_payments'],
};

/** The change types whose queued rows hold `table` back. */
export function changeTypesTouching(table: string): string[] {
  return Object.entries(TABLES_TOUCHED_BY_CHANGE)
    .filter(([, tables]) => tables.includes(table))
    .map(([type]) => type);
}

/** Held when the queue cannot be read: every table unsynced work could be waiting for. */
export const PENDING_WHEN_QUEUE_UNREADABLE: readonly string[] = [
  'businesses',
  'branches',
  'users',
  'products',
  'stock_items',
  'product_sales',
  'item_sales',
  'activity_logs',
  ...LEDGER_TABLES,
];

/** Columns older cloud databases may lack; the read drops them when told one is missing. */
export const OPTIONAL_COLUMNS: Readonly<Partial<Record<PullTable, readonly string[]>>> = {
  product_sales: [
    'idempotencyKey',
    'client_transaction_id',
    'device_id',
    'client_created_at',
    'server_received_at',
    'selectedUnitId',
    'conversionToSmallestUnit',
    'quantityInSmallestUnit',
    'unitCostPrice',
    'totalCostPrice',
    'profit',
  ],
  item_sales: [
    'idempotencyKey',
    'client_transaction_id',
    'device_id',
    'client_created_at',
    'server_received_at',
  ],
  activity_logs: [
    'actorRole',
    'scope',
    'visibilityScope',
    'isMasterAdminAction',
    'platformAdminOnly',
    'client_transaction_id',
    'device_id',
    'client_created_at',
    'server_received_at',
  ],
};

/** Columns written locally as ISO text whatever form the cloud sent them in. */
export const TIME_COLUMNS: ReadonlySet<string> = new Set([
  'expiryDate',
  'createdAt',
  'updatedAt',
  'deletedAt',
  'lastActiveAt',
  'timestamp',
  'at',
  'startedAt',
  'submittedAt',
  'reviewedAt',
  'rejectedAt',
  'approvedAt',
  'countedAt',
  'created_at',
  'updated_at',
  'payment_date',
  'purchase_date',
  'due_date',
]);

/** Columns the local schema requires that the cloud may leave empty: filled with "now". */
export const NOW_FILLED_COLUMNS: Readonly<Partial<Record<PullTable, readonly string[]>>> = {
  users: ['createdAt'],
  businesses: ['createdAt'],
  branches: ['createdAt'],
  products: ['createdAt', 'expiryDate'],
  stock_items: ['createdAt', 'updatedAt'],
  product_sales: ['timestamp'],
  item_sales: ['timestamp'],
  activity_logs: ['timestamp'],
  debtors: ['created_at', 'updated_at'],
  suppliers: ['created_at', 'updated_at'],
  debtor_transactions: ['created_at'],
  purchase_items: ['created_at'],
  debtor_payments: ['created_at', 'payment_date'],
  supplier_payments: ['created_at', 'payment_date'],
  purchase_records: ['created_at', 'purchase_date'],
};

/** Snapshot tables emptied when the local snapshots are cleared. */
export const CLEARABLE_SNAPSHOT_TABLES: readonly PullTable[] = [
  'businesses',
  'users',
  'products',
  'stock_items',
  'product_sales',
  'item_sales',
  'activity_logs',
  ...LEDGER_TABLES,
];
