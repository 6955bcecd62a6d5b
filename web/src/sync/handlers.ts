// One push handler per change type: each replays a queued change in the cloud store. A
// handler resolves when the cloud has the change (or has set it aside as a conflict) and
// throws with the cloud's message otherwise; the push decides whether that failure retries.

import { isMissingColumnError } from '../data/cloud/errors';
import { callFunction } from '../data/cloud/rpc';
import { deleteRows, updateRows, upsertRows } from '../data/cloud/table-write';
import { createBusinessCloud, updateBusinessCloud } from '../data/organisation/businesses';
import { markSystemInitializedCloud } from '../data/organisation/system-flag';
import { deleteUserProfileCloud, updateUserProfileCloud } from '../data/organisation/users';
import { errorMessage } from '../host/bridge';
import { CLOUD_COLUMNS, restrictToColumns, type CloudTable } from './cloud-columns';
import { checkVersion, type VersionedTable } from './conflicts';
import { createUser } from './create-user';
import type { SyncQueueRow } from './queue';
import type { ChangePayload } from './queue-payload';
import { PRODUCT_SALE, replaySale, STOCK_ITEM_SALE } from './sale-replay';

export interface QueuedChange {
  readonly row: SyncQueueRow;
  readonly payload: ChangePayload;
  readonly batchId: string;
  /** The push time, ISO text. */
  readonly nowIso: string;
}

type Handler = (change: QueuedChange) => Promise<void>;

function text(value: unknown): string | null {
  if (typeof value === 'string' && value !== '') return value;
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  return null;
}

function required(payload: ChangePayload, field: string, type: string): string {
  const value = text(payload[field]);
  if (value === null) throw new Error(`Malformed ${type} change: it has no ${field}.`);
  return value;
}

function orNull(value: unknown): unknown {
  return value === undefined ? null : value;
}

function without(payload: ChangePayload, ...fields: string[]): ChangePayload {
  const rest = { ...payload };
  for (const field of fields) delete rest[field];
  return rest;
}

// ---------------------------------------------------------------------------------------------
// Catalogue rows

function upsertInto(table: CloudTable, columns: readonly string[] = CLOUD_COLUMNS[table]): Handler {
  return ({ payload }) => upsertRows(table, restrictToColumns(payload, columns));
}

function versionedUpdate(table: 'products' | 'stock_items'): Handler {
  return async (change) => {
    const id = required(change.payload, 'id', `${table} update`);
    if ((await checkVersion(versioned(table, change))) === 'conflict') return;
    const changes = without(restrictToColumns(change.payload, CLOUD_COLUMNS[table]), 'id');
    await updateRows(
      table,
      { ...changes, conflict_status: 'clean', last_modified_source: 'desktop_sync' },
      { id },
    );
  };
}

function versioned(table: VersionedTable, change: QueuedChange) {
  return {
    table,
    payload: change.payload,
    deviceId: change.row.device_id,
    nowIso: change.nowIso,
  };
}

function softDelete(table: 'products' | 'stock_items', hardDeleteFallback: boolean): Handler {
  return async ({ payload }) => {
    const id = required(payload, 'id', `${table} delete`);
    const deletedAt = orNull(payload.deletedAt);
    try {
      await updateRows(table, { deletedAt, updatedAt: deletedAt }, { id });
    } catch (error) {
      if (!hardDeleteFallback || !isMissingColumnError(error, 'deletedAt')) throw error;
      await deleteRows(table, { id });
    }
  };
}

function isMissingFunction(error: unknown, name: string): boolean {
  const message = errorMessage(error).toLowerCase();
  return (
    message.includes(name) ||
    message.includes('schema cache') ||
    message.includes('could not find the function')
  );
}

const replaceStockItemUnits: Handler = async ({ payload, nowIso }) => {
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
    if (!isMissingFunction(error, 'replace_stock_item_units_atomic')) throw error;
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

// ---------------------------------------------------------------------------------------------
// Organisation

const createBusiness: Handler = async ({ payload }) => {
  const field = (name: string) => text(payload[name]);
  await createBusinessCloud({
    name: field('name') ?? '',
    email: field('email'),
    phone: field('phone'),
    address: field('address'),
    currencyCode: field('currencyCode') ?? 'UGX',
    currencySymbol: field('currencySymbol') ?? 'USh',
    businessType: field('businessType') ?? 'general_trade',
    receiptLogoUrl: field('receiptLogoUrl'),
    receiptPhone: field('receiptPhone'),
    receiptEmail: field('receiptEmail'),
    receiptAddress: field('receiptAddress'),
    receiptFooterNote: field('receiptFooterNote') ?? 'Thank you for shopping with us.',
    receiptSlogan: field('receiptSlogan'),
    receiptPrefix: field('receiptPrefix') ?? 'RCPT',
    receiptTemplate: field('receiptTemplate') ?? 'simple_pos',
    taxNumber: field('taxNumber'),
  });
};

const updateBusiness: Handler = async (change) => {
  const id = required(change.payload, 'id', 'UPDATE_BUSINESS');
  if ((await checkVersion(versioned('businesses', change))) === 'conflict') return;
  // The cloud update takes the store fields it knows and ignores the bookkeeping ones.
  await updateBusinessCloud(id, without(change.payload, 'id'));
};

const updateUser: Handler = async ({ payload }) => {
  const uid = required(payload, 'uid', 'UPDATE_USER');
  await updateUserProfileCloud(uid, without(payload, 'uid'));
};

const deleteUser: Handler = async ({ payload }) => {
  await deleteUserProfileCloud(required(payload, 'uid', 'DELETE_USER'));
};

// Columns that older cloud databases may lack; the entry is then stored in its oldest form.
const NEWER_ACTIVITY_COLUMNS = [
  'userRole',
  'actorRole',
  'scope',
  'visibilityScope',
  'isMasterAdminAction',
  'platformAdminOnly',
  'actionType',
  'description',
  'source',
  'idempotencyKey',
  'client_transaction_id',
  'device_id',
  'client_created_at',
  'server_received_at',
];
const OLDEST_ACTIVITY_COLUMNS = [
  'id',
  'businessId',
  'action',
  'itemName',
  'performedBy',
  'performedByUid',
  'timestamp',
];
// The cloud stamps its own update time on activity entries.
const PUSHED_ACTIVITY_COLUMNS = CLOUD_COLUMNS.activity_logs.filter((c) => c !== 'updatedAt');

const logActivity: Handler = async ({ payload }) => {
  try {
    await upsertRows('activity_logs', restrictToColumns(payload, PUSHED_ACTIVITY_COLUMNS));
  } catch (error) {
    if (!NEWER_ACTIVITY_COLUMNS.some((column) => isMissingColumnError(error, column))) throw error;
    await upsertRows('activity_logs', restrictToColumns(payload, OLDEST_ACTIVITY_COLUMNS));
  }
};

const markSystemInitialized: Handler = async ({ payload }) => {
  await markSystemInitializedCloud(text(payload.by) ?? '');
};

// ---------------------------------------------------------------------------------------------
// Stock counts

// The cloud keeps the assignee list as JSON text.
const createStockCountSession: Handler = async ({ payload }) => {
  const row = restrictToColumns(payload, CLOUD_COLUMNS.stock_count_sessions);
  if (
    row.assignedTo !== null &&
    row.assignedTo !== undefined &&
    typeof row.assignedTo !== 'string'
  ) {
    row.assignedTo = JSON.stringify(row.assignedTo);
  }
  await upsertRows('stock_count_sessions', row);
};

const STAGE_FIELDS = [
  'startedAt',
  'submittedAt',
  'reviewedAt',
  'reviewedBy',
  'rejectedAt',
  'rejectedBy',
  'approvedAt',
  'approvedBy',
];

const updateStockCountStatus: Handler = async ({ payload, nowIso }) => {
  const id = required(payload, 'id', 'UPDATE_STOCK_COUNT_SESSION_STATUS');
  const changes: ChangePayload = { status: orNull(payload.status), updatedAt: nowIso };
  for (const field of STAGE_FIELDS) {
    if (payload[field] !== undefined && payload[field] !== null) changes[field] = payload[field];
  }
  await updateRows('stock_count_sessions', changes, { id });
};

const approveStockCount: Handler = async ({ payload }) => {
  await callFunction('approve_stock_count_and_adjust', {
    p_session_id: orNull(payload.sessionId),
    p_business_id: orNull(payload.businessId),
    p_user_id: orNull(payload.userId),
    p_idempotency_key: text(payload.idempotencyKey) ?? orNull(payload.sessionId),
  });
};

// ---------------------------------------------------------------------------------------------
// Ledgers: one idempotent server function each

type ArgumentSource = string | ((payload: ChangePayload) => unknown);

/** A handler calling `name` with each parameter taken from a payload field (null if none). */
function ledgerCall(name: string, parameters: Readonly<Record<string, ArgumentSource>>): Handler {
  return async ({ payload }) => {
    const args: Record<string, unknown> = {};
    for (const [parameter, source] of Object.entries(parameters)) {
      args[parameter] = orNull(typeof source === 'string' ? payload[source] : source(payload));
    }
    await callFunction(name, args);
  };
}

const firstOf =
  (...fields: string[]) =>
  (payload: ChangePayload): unknown =>
    fields.map((field) => payload[field]).find((value) => value !== undefined && value !== null);

const PLACE = { p_business_id: 'businessId', p_branch_id: 'branchId' } as const;
const KEY = { p_idempotency_key: 'idempotencyKey' } as const;

// ---------------------------------------------------------------------------------------------
// The table

export const PUSH_HANDLERS: Readonly<Record<string, Handler>> = {
  ADD_PRODUCT: upsertInto('products'),
  UPDATE_PRODUCT: versionedUpdate('products'),
  DELETE_PRODUCT: softDelete('products', true),
  RECORD_PRODUCT_SALE: (change) => replaySale(PRODUCT_SALE, saleOf(change)),
  REPLACE_STOCK_ITEM_UNITS: replaceStockItemUnits,
  ADD_STOCK_ITEM: upsertInto('stock_items'),
  UPDATE_STOCK_ITEM: versionedUpdate('stock_items'),
  DELETE_STOCK_ITEM: softDelete('stock_items', false),
  SELL_STOCK_ITEM: (change) => replaySale(STOCK_ITEM_SALE, saleOf(change)),
  CREATE_BUSINESS: createBusiness,
  UPDATE_BUSINESS: updateBusiness,
  CREATE_USER: ({ row, payload }) => createUser(row, payload),
  UPDATE_USER: updateUser,
  DELETE_USER: deleteUser,
  LOG_ACTIVITY: logActivity,
  MARK_SYSTEM_INITIALIZED: markSystemInitialized,
  CREATE_STOCK_COUNT_SESSION: createStockCountSession,
  SAVE_STOCK_COUNT_ITEM: upsertInto('stock_count_items'),
  UPDATE_STOCK_COUNT_SESSION_STATUS: updateStockCountStatus,
  APPROVE_STOCK_COUNT_SESSION: approveStockCount,
  CREATE_DEBTOR: ledgerCall('create_debtor_account', {
    ...PLACE,
    p_name: 'name',
    p_phone: 'phone',
    p_email: 'email',
    p_address: 'address',
    p_credit_limit: (p) => p.creditLimit ?? 0,
    p_notes: 'notes',
    ...KEY,
    p_id: 'id',
  }),
  RECORD_CREDIT_DEBT: ledgerCall('record_credit_debt', {
    ...PLACE,
    p_debtor_id: 'debtorId',
    p_sale_id: 'saleId',
    p_total: 'total',
    p_paid: 'paid',
    p_due_date: 'dueDate',
    p_notes: 'notes',
    ...KEY,
  }),
  RECORD_DEBTOR_PAYMENT: ledgerCall('record_debtor_payment', {
    ...PLACE,
    p_debtor_id: 'debtorId',
    p_amount: 'amount',
    p_method: 'paymentMethod',
    p_payment_date: firstOf('paymentDate', 'client_created_at'),
    p_notes: 'notes',
    ...KEY,
  }),
  WRITE_OFF_DEBT: ledgerCall('write_off_debtor_balance', {
    ...PLACE,
    p_debtor_id: 'debtorId',
    p_notes: (p) => p.notes ?? '',
    ...KEY,
  }),
  CREATE_SUPPLIER: ledgerCall('create_supplier_account', {
    ...PLACE,
    p_name: 'name',
    p_phone: 'phone',
    p_email: 'email',
    p_address: 'address',
    p_contact_person: 'contactPerson',
    p_notes: 'notes',
    ...KEY,
    p_id: 'id',
  }),
  RECORD_PURCHASE: ledgerCall('record_supplier_purchase', {
    ...PLACE,
    p_supplier_id: 'supplierId',
    p_invoice: 'invoiceNumber',
    p_total: 'purchaseTotal',
    p_paid: 'amountPaid',
    p_date: firstOf('purchaseDate', 'client_created_at'),
    p_due: 'dueDate',
    p_notes: 'notes',
    p_items: (p): unknown => (Array.isArray(p.items) ? (p.items as unknown[]) : []),
    ...KEY,
  }),
  RECORD_SUPPLIER_PAYMENT: ledgerCall('record_supplier_payment', {
    ...PLACE,
    p_supplier_id: 'supplierId',
    p_purchase_id: 'purchaseId',
    p_amount: 'amount',
    p_method: 'paymentMethod',
    p_payment_date: firstOf('paymentDate', 'client_created_at'),
    p_notes: 'notes',
    ...KEY,
  }),
};

function saleOf(change: QueuedChange) {
  return {
    payload: change.payload,
    queueId: change.row.id,
    batchId: change.row.batch_id ?? change.batchId,
    nowIso: change.nowIso,
  };
}

/** Replays one queued change in the cloud; throws with a readable message when it cannot. */
export async function pushChange(
  row: SyncQueueRow,
  batchId: string,
  nowIso: string,
): Promise<void> {
  const handler = Object.hasOwn(PUSH_HANDLERS, row.type) ? PUSH_HANDLERS[row.type] : undefined;
  if (handler === undefined) throw new Error(`Unknown sync action: ${row.type}`);
  await handler({ row, payload: parsedPayload(row), batchId, nowIso });
}

// A payload that is not a JSON object cannot be replayed; pushing it as empty would send
// nulls to the cloud, so it is refused for good instead.
function parsedPayload(row: SyncQueueRow): ChangePayload {
  let parsed: unknown;
  try {
    parsed = JSON.parse(row.payload);
  } catch (error) {
    throw new Error(`Malformed payload of ${row.type}#${row.id}: ${errorMessage(error)}`, {
      cause: error,
    });
  }
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) {
    throw new Error(`Malformed payload of ${row.type}#${row.id}: not an object.`);
  }
  return parsed as ChangePayload;
}
