// The supplier ledger in desktop mode. Each write is one batch on the local store together with
// its queued change: a purchase (header, lines, stock received, supplier balance) or a payment
// (payment row, supplier balance, allocation to purchases) is recorded whole or not at all.
// Balances and stock move by relative, guarded updates, so writes in flight together all count.

import { localOperation } from '../../platform/operation/local-operation';
import { newRecordId, nowIso } from '../../platform/operation/records';
import {
  batch,
  isNoRowChanged,
  selectAll,
  selectOne,
  type BatchStatement,
  type SqlValue,
} from '../../store/db';
import type { SyncChangeType } from '../../platform/queue/change-types';
import { announceEnqueued, enqueueStatement } from '../../platform/queue/queue';
import type { ChangePayload } from '../../platform/queue/queue-payload';
import { readItemUnit, type UnitItem } from '../units';
import {
  allocatePayment,
  checkedPurchaseAmounts,
  ledgerAmount,
  purchaseStatus,
  receivePurchaseLine,
} from './ledger-rules';
import {
  ITEM_OUTSIDE_BUSINESS,
  PAYMENT_EXCEEDS_BALANCE,
  SUPPLIER_NAME_REQUIRED,
  SUPPLIER_NOT_FOUND,
  toPurchaseRecord,
  toSupplier,
  toSupplierPayment,
  type NewPurchase,
  type NewSupplier,
  type NewSupplierPayment,
  type PurchaseRecord,
  type Row,
  type Supplier,
  type SupplierLedger,
  type SupplierPayment,
} from './records';

/** Payment allocations are recomputed when another write moved a balance in between. */
const PAYMENT_ATTEMPTS = 3;

function insertIgnoring(table: string, row: Row): BatchStatement {
  const columns = Object.keys(row);
  return {
    sql: `INSERT OR IGNORE INTO ${table} (${columns.join(', ')})
     VALUES (${columns.map(() => '?').join(', ')})`,
    values: columns.map((column) => row[column] as SqlValue),
    // An existing key leaves the batch undone, so no second change is queued for it.
    requireChange: true,
  };
}

function insert(table: string, row: Row): BatchStatement {
  const columns = Object.keys(row);
  return {
    sql: `INSERT INTO ${table} (${columns.join(', ')}) VALUES (${columns.map(() => '?').join(', ')})`,
    values: columns.map((column) => row[column] as SqlValue),
  };
}

function textOrNull(value: string | null | undefined): string | null {
  return typeof value === 'string' && value !== '' ? value : null;
}

function byKey(table: string, businessId: string, key: string): Promise<Row | null> {
  return selectOne(`SELECT * FROM ${table} WHERE idempotency_key = ? AND business_id = ?`, [
    key,
    businessId,
  ]);
}

/** Commits the statements with their change; false when a guard found its row moved or taken. */
async function commit(
  statements: readonly BatchStatement[],
  change: { type: SyncChangeType; table: string; rowId: string; payload: ChangePayload },
): Promise<boolean> {
  const queued = await enqueueStatement(change.type, change.table, change.rowId, change.payload);
  try {
    await batch([...statements, queued]);
  } catch (error) {
    if (isNoRowChanged(error)) return false;
    throw error;
  }
  announceEnqueued(change.type, change.table, change.rowId);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Reads

export function getSuppliersLocal(
  businessId: string,
  branchId?: string | null,
): Promise<Supplier[]> {
  return localOperation('getSuppliers', async () => {
    const branch = textOrNull(branchId);
    const rows = await selectAll(
      `SELECT * FROM suppliers WHERE business_id = ?${branch === null ? '' : ' AND branch_id = ?'}
       ORDER BY current_balance DESC`,
      branch === null ? [businessId] : [businessId, branch],
    );
    return rows.map(toSupplier);
  });
}

export function getSupplierLedgerLocal(
  businessId: string,
  supplierId: string,
): Promise<SupplierLedger> {
  return localOperation('getSupplierLedger', async () => {
    const purchases = await selectAll(
      `SELECT * FROM purchase_records WHERE business_id = ? AND supplier_id = ?
       ORDER BY purchase_date, created_at, id`,
      [businessId, supplierId],
    );
    const payments = await selectAll(
      `SELECT * FROM supplier_payments WHERE business_id = ? AND supplier_id = ?
       ORDER BY payment_date, created_at, id`,
      [businessId, supplierId],
    );
    return {
      purchases: purchases.map(toPurchaseRecord),
      payments: payments.map(toSupplierPayment),
    };
  });
}

// ---------------------------------------------------------------------------------------------
// createSupplier

export function createSupplierLocal(input: NewSupplier): Promise<Supplier> {
  return localOperation('createSupplier', async () => {
    const name = input.name.trim();
    if (name === '') throw new Error(SUPPLIER_NAME_REQUIRED);
    const key = textOrNull(input.idempotencyKey) ?? newRecordId();
    const existing = await byKey('suppliers', input.businessId, key);
    if (existing !== null) return toSupplier(existing);

    const now = nowIso();
    const row: Row = {
      id: newRecordId(),
      business_id: input.businessId,
      branch_id: textOrNull(input.branchId),
      name,
      phone: input.phone ?? '',
      email: input.email ?? null,
      address: input.address ?? null,
      contact_person: input.contactPerson ?? null,
      current_balance: 0,
      status: 'active',
      notes: input.notes ?? null,
      created_at: now,
      updated_at: now,
      sync_status: 'pending',
      idempotency_key: key,
    };
    const payload = {
      ...input,
      name,
      branchId: row.branch_id,
      id: row.id,
      idempotencyKey: key,
    } as ChangePayload;
    const id = row.id as string;
    const committed = await commit([insertIgnoring('suppliers', row)], {
      type: 'CREATE_SUPPLIER',
      table: 'suppliers',
      rowId: id,
      payload,
    });
    const stored = await byKey('suppliers', input.businessId, key);
    if (!committed && stored === null) throw new Error('The supplier could not be saved.');
    return toSupplier(stored ?? row);
  });
}

// ---------------------------------------------------------------------------------------------
// recordPurchase

interface ReceivingItem extends UnitItem {
  id: string;
  name: string;
}

async function readPurchasedItem(businessId: string, itemId: string): Promise<ReceivingItem> {
  const row = await selectOne('SELECT * FROM stock_items WHERE id = ? AND businessId = ?', [
    itemId,
    businessId,
  ]);
  if (row === null) throw new Error(ITEM_OUTSIDE_BUSINESS);
  const units = await selectAll(
    'SELECT * FROM product_units WHERE stockItemId = ? AND businessId = ? AND isActive = 1',
    [itemId, businessId],
  );
  return {
    id: itemId,
    name: typeof row.name === 'string' ? row.name : '',
    quantity: Number(row.quantity ?? 0),
    unit: typeof row.unit === 'string' ? row.unit : null,
    baseUnit: typeof row.baseUnit === 'string' ? row.baseUnit : null,
    allowUnitConversion: Number(row.allowUnitConversion ?? 0) === 1,
    alternateUnit: typeof row.alternateUnit === 'string' ? row.alternateUnit : null,
    conversionRate: row.conversionRate === null ? null : Number(row.conversionRate),
    units: units.map(readItemUnit),
  };
}

async function readSupplier(businessId: string, supplierId: string): Promise<Row | null> {
  return selectOne('SELECT * FROM suppliers WHERE id = ? AND business_id = ?', [
    supplierId,
    businessId,
  ]);
}

interface PurchaseLineRows {
  statements: BatchStatement[];
  payload: Row;
}

// Every line is checked before anything is written: one item outside the store refuses it all.
async function purchaseLines(
  input: NewPurchase,
  purchase: Row,
  now: string,
): Promise<PurchaseLineRows[]> {
  const lines: PurchaseLineRows[] = [];
  for (const line of input.items) {
    const item = await readPurchasedItem(input.businessId, line.inventoryItemId);
    const received = receivePurchaseLine(item, line);
    const id = newRecordId();
    const lineRow: Row = {
      id,
      business_id: input.businessId,
      branch_id: purchase.branch_id,
      purchase_id: purchase.id,
      inventory_item_id: item.id,
      item_name: item.name,
      quantity: line.quantity,
      unit: received.unit,
      buying_price: line.buyingPrice,
      total_cost: received.totalCost,
      created_at: now,
    };
    const stock: BatchStatement = {
      sql: `UPDATE stock_items SET quantity = round(coalesce(quantity, 0) + ?, 2),
              purchasePrice = ?, updatedAt = ?
            WHERE id = ? AND businessId = ?`,
      values: [received.storedQuantity, received.unitCost, now, item.id, input.businessId],
      requireChange: true,
    };
    lines.push({
      statements: [insert('purchase_items', lineRow), stock],
      payload: {
        id,
        inventoryItemId: item.id,
        quantity: line.quantity,
        unit: received.unit,
        buyingPrice: line.buyingPrice,
        // What stock received here, so the cloud adds the same whatever its units say by then.
        storedQuantity: received.storedQuantity,
      },
    });
  }
  return lines;
}

function supplierOwesMore(supplierId: string, businessId: string, balance: number, now: string) {
  return {
    sql: `UPDATE suppliers SET current_balance = round(current_balance + ?, 2),
            status = CASE WHEN round(current_balance + ?, 2) > 0 THEN 'owing' ELSE 'paid' END,
            updated_at = ?
          WHERE id = ? AND business_id = ?`,
    values: [balance, balance, now, supplierId, businessId],
    requireChange: true,
  };
}

export function recordPurchaseLocal(input: NewPurchase): Promise<PurchaseRecord> {
  return localOperation('recordPurchase', async () => {
    const { total, paid } = checkedPurchaseAmounts(input.purchaseTotal, input.amountPaid);
    const key = textOrNull(input.idempotencyKey) ?? newRecordId();
    const existing = await byKey('purchase_records', input.businessId, key);
    if (existing !== null) return toPurchaseRecord(existing);
    if ((await readSupplier(input.businessId, input.supplierId)) === null) {
      throw new Error(SUPPLIER_NOT_FOUND);
    }

    const now = nowIso();
    const balance = ledgerAmount(total - paid);
    const purchase: Row = {
      id: newRecordId(),
      business_id: input.businessId,
      branch_id: textOrNull(input.branchId),
      supplier_id: input.supplierId,
      invoice_number: textOrNull(input.invoiceNumber?.trim()),
      purchase_total: total,
      amount_paid: paid,
      balance_amount: balance,
      purchase_date: textOrNull(input.purchaseDate) ?? now,
      due_date: textOrNull(input.dueDate),
      status: purchaseStatus(balance, paid),
      notes: input.notes ?? null,
      created_at: now,
      idempotency_key: key,
    };
    const lines = await purchaseLines(input, purchase, now);
    const payload = {
      id: purchase.id,
      businessId: input.businessId,
      branchId: purchase.branch_id,
      supplierId: input.supplierId,
      invoiceNumber: purchase.invoice_number,
      purchaseTotal: total,
      amountPaid: paid,
      purchaseDate: purchase.purchase_date,
      dueDate: purchase.due_date,
      notes: purchase.notes,
      items: lines.map((line) => line.payload),
      idempotencyKey: key,
    } as ChangePayload;
    const committed = await commit(
      [
        insertIgnoring('purchase_records', purchase),
        ...lines.flatMap((line) => line.statements),
        supplierOwesMore(input.supplierId, input.businessId, balance, now),
      ],
      { type: 'RECORD_PURCHASE', table: 'purchase_records', rowId: String(purchase.id), payload },
    );
    if (committed) return toPurchaseRecord(purchase);
    // The same key was recorded meanwhile, or an item or the supplier went away.
    const stored = await byKey('purchase_records', input.businessId, key);
    if (stored !== null) return toPurchaseRecord(stored);
    throw new Error('The purchase could not be recorded: its supplier or an item changed.');
  });
}

// ---------------------------------------------------------------------------------------------
// recordSupplierPayment

async function owingPurchases(input: NewSupplierPayment): Promise<Row[]> {
  const purchaseId = textOrNull(input.purchaseId);
  return selectAll(
    `SELECT id, amount_paid, balance_amount FROM purchase_records
     WHERE business_id = ? AND supplier_id = ? AND balance_amount > 0
       ${purchaseId === null ? '' : 'AND id = ?'}
     ORDER BY purchase_date, created_at, id`,
    purchaseId === null
      ? [input.businessId, input.supplierId]
      : [input.businessId, input.supplierId, purchaseId],
  );
}

async function paymentStatements(
  input: NewSupplierPayment,
  payment: Row,
  amount: number,
): Promise<BatchStatement[]> {
  const supplier = await readSupplier(input.businessId, input.supplierId);
  const balance = ledgerAmount(Number(supplier?.current_balance ?? 0));
  if (supplier === null || amount <= 0 || amount > balance) {
    throw new Error(PAYMENT_EXCEEDS_BALANCE);
  }
  const purchases = (await owingPurchases(input)).map((row) => ({
    id: String(row.id),
    amountPaid: Number(row.amount_paid),
    balanceAmount: Number(row.balance_amount),
  }));
  const balanceBefore = new Map(purchases.map((purchase) => [purchase.id, purchase.balanceAmount]));
  const now = payment.created_at as string;
  return [
    insertIgnoring('supplier_payments', payment),
    {
      // Guarded by the balance read above: another payment in between makes this one recompute.
      sql: `UPDATE suppliers SET current_balance = round(current_balance - ?, 2),
              status = CASE WHEN round(current_balance, 2) = ? THEN 'paid' ELSE 'owing' END,
              updated_at = ?
            WHERE id = ? AND business_id = ? AND round(current_balance, 2) = ?`,
      values: [amount, amount, now, input.supplierId, input.businessId, balance],
      requireChange: true,
    },
    ...allocatePayment(purchases, amount).map((allocation) => ({
      sql: `UPDATE purchase_records SET amount_paid = ?, balance_amount = ?, status = ?
            WHERE id = ? AND balance_amount = ?`,
      values: [
        allocation.amountPaid,
        allocation.balanceAmount,
        allocation.status,
        allocation.id,
        balanceBefore.get(allocation.id) ?? 0,
      ],
      requireChange: true,
    })),
  ];
}

export function recordSupplierPaymentLocal(input: NewSupplierPayment): Promise<SupplierPayment> {
  return localOperation('recordSupplierPayment', async () => {
    const key = textOrNull(input.idempotencyKey) ?? newRecordId();
    const existing = await byKey('supplier_payments', input.businessId, key);
    if (existing !== null) return toSupplierPayment(existing);
    const amount = Number.isFinite(input.amount) ? ledgerAmount(input.amount) : 0;

    const now = nowIso();
    const payment: Row = {
      id: newRecordId(),
      business_id: input.businessId,
      branch_id: textOrNull(input.branchId),
      supplier_id: input.supplierId,
      purchase_id: textOrNull(input.purchaseId),
      amount,
      payment_method: input.paymentMethod,
      payment_date: textOrNull(input.paymentDate) ?? now,
      notes: input.notes ?? null,
      paid_by: 'offline-user',
      created_at: now,
      idempotency_key: key,
    };
    const payload = {
      id: payment.id,
      businessId: input.businessId,
      branchId: payment.branch_id,
      supplierId: input.supplierId,
      purchaseId: payment.purchase_id,
      amount,
      paymentMethod: input.paymentMethod,
      paymentDate: payment.payment_date,
      notes: payment.notes,
      idempotencyKey: key,
    } as ChangePayload;
    const change = {
      type: 'RECORD_SUPPLIER_PAYMENT' as const,
      table: 'supplier_payments',
      rowId: String(payment.id),
      payload,
    };
    for (let attempt = 0; attempt < PAYMENT_ATTEMPTS; attempt += 1) {
      const statements = await paymentStatements(input, payment, amount);
      if (await commit(statements, change)) {
        return toSupplierPayment(payment);
      }
      const stored = await byKey('supplier_payments', input.businessId, key);
      if (stored !== null) return toSupplierPayment(stored);
    }
    throw new Error('The payment could not be recorded while the balance kept changing.');
  });
}
