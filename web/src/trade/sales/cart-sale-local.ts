// A cart in desktop mode: every line's stock deduction and sale row, the one-off items of
// services, one activity entry per line, the debtor and the debt for the unpaid part, and one
// queued change for the whole cart are a single batch on the local store. The batch lands whole
// or not at all, and a sale key already stored answers what it recorded without writing again.

import { KindedError, errorMessage } from '../../lib/errors';
import { classifyActivity } from '../../platform/activity-scope';
import { getDeviceId } from '../../platform/device-id';
import { localOperation } from '../../platform/operation/local-operation';
import { newRecordId, nowIso } from '../../platform/operation/records';
import { announceEnqueued, enqueueStatement } from '../../platform/queue/queue';
import {
  batch,
  insertStatement,
  isNoRowChanged,
  selectAll,
  selectOne,
  type BatchStatement,
} from '../../store/db';
import { roundQuantity } from '../units';
import {
  CREDIT_NEEDS_NAME,
  cartActivityKey,
  cartDebtKey,
  cartDebtorKey,
  cartLineKey,
  checkCartInput,
  roundCents,
  splitPayment,
  type CartSaleInput,
  type CartSaleLine,
  type CartSaleResult,
  type RecordedCartLine,
} from './cart-sale';
import { planSaleLine, type PlannedSaleLine } from './local-sales';
import { checkService } from './service-checks';

type Row = Record<string, unknown>;

export const CART_CHANGE_TYPE = 'RECORD_CART_SALE';
export const STOCK_MOVED =
  'The stock changed while the sale was being saved. Check the cart and try again.';
export const PRICE_CHANGED = (name: string, price: number) =>
  `The price of ${name} is now ${String(price)}. Check the cart and try again.`;

/** What a stored key recorded, read back from its rows; null when the key is new. */
async function recordedCart(input: CartSaleInput): Promise<CartSaleResult | null> {
  const lines: RecordedCartLine[] = [];
  for (const [index, line] of input.lines.entries()) {
    const key = cartLineKey(input.saleKey, index, line.mode);
    const table = line.mode === 'product' ? 'product_sales' : 'item_sales';
    const price = line.mode === 'product' ? 'sellingPrice' : 'unitPrice';
    const row = await selectOne(
      `SELECT id, "${price}" AS price, totalAmount FROM ${table}
       WHERE businessId = ? AND client_transaction_id = ?`,
      [input.businessId, key],
    );
    // The cart is written whole or not at all: one missing line means it was never recorded.
    if (row === null) return null;
    lines.push({
      saleId: String(row.id),
      table,
      unitPrice: Number(row.price) || 0,
      totalAmount: Number(row.totalAmount) || 0,
    });
  }
  const total = roundCents(lines.reduce((sum, line) => sum + line.totalAmount, 0));
  const debt = await selectOne(
    'SELECT debtor_id, paid_amount, balance_amount FROM debtor_transactions WHERE idempotency_key = ?',
    [cartDebtKey(input.saleKey)],
  );
  return {
    status: 'duplicate',
    saleKey: input.saleKey,
    lines,
    total,
    paid: debt === null ? total : Number(debt.paid_amount) || 0,
    debt: debt === null ? 0 : Number(debt.balance_amount) || 0,
    debtorId: debt === null ? null : String(debt.debtor_id),
  };
}

/** A service is a one-off stock item, written already sold and deleted, as the cloud does. */
function serviceItem(input: CartSaleInput, line: CartSaleLine, fee: number, now: string): Row {
  return {
    id: newRecordId(),
    businessId: input.businessId,
    branchId: input.branchId,
    name: line.name.trim(),
    category: 'service',
    price: fee,
    quantity: 1,
    unit: 'service',
    baseUnit: 'service',
    createdAt: now,
    updatedAt: now,
    deletedAt: null,
  };
}

function activityRow(
  input: CartSaleInput,
  index: number,
  line: CartSaleLine,
  branchId: string | null,
  now: string,
): Row {
  const key = cartActivityKey(input.saleKey, index, line.mode);
  const actionType =
    line.mode === 'product'
      ? 'product_sale'
      : line.mode === 'service'
        ? 'service_sale'
        : 'sale_create';
  const classification = classifyActivity(null, actionType);
  return {
    id: newRecordId(),
    businessId: input.businessId,
    branchId,
    action: 'added',
    itemName: line.name,
    performedBy: input.staffName,
    performedByUid: input.staffUid,
    timestamp: now,
    userRole: null,
    ...classification,
    isMasterAdminAction: classification.isMasterAdminAction ? 1 : 0,
    platformAdminOnly: classification.platformAdminOnly ? 1 : 0,
    actionType,
    description: line.description || line.name,
    source: 'desktop',
    idempotencyKey: key,
    client_transaction_id: key,
    device_id: getDeviceId(),
    client_created_at: now,
    server_received_at: null,
    updatedAt: now,
  };
}

interface PlannedCart {
  statements: BatchStatement[];
  lines: RecordedCartLine[];
  /** What travels to the cloud for each line: the cart's line with what it was charged. */
  sent: Row[];
  total: number;
}

type LineRequest = Parameters<typeof planSaleLine>[1];

/** The cart's items and their sellable units, read in a few statements rather than per line. */
interface CartCatalogue {
  rows: Map<string, Row>;
  units: Map<string, Row[]>;
}

async function readCatalogue(lines: readonly CartSaleLine[]): Promise<CartCatalogue> {
  const catalogue: CartCatalogue = { rows: new Map(), units: new Map() };
  const kinds = [
    { mode: 'item', table: 'stock_items', unitColumn: 'stockItemId' },
    { mode: 'product', table: 'products', unitColumn: 'productId' },
  ] as const;
  for (const kind of kinds) {
    const ids = [...new Set(lines.filter((l) => l.mode === kind.mode).map((l) => l.itemId))];
    if (ids.length === 0) continue;
    const marks = ids.map(() => '?').join(', ');
    for (const row of await selectAll(`SELECT * FROM ${kind.table} WHERE id IN (${marks})`, ids)) {
      catalogue.rows.set(`${kind.mode}:${String(row.id)}`, row);
    }
    const units = await selectAll(
      `SELECT * FROM product_units WHERE ${kind.unitColumn} IN (${marks})
         AND isActive = 1 AND canSell = 1 ORDER BY rowid`,
      ids,
    );
    for (const unit of units) {
      const key = `${kind.mode}:${String(unit[kind.unitColumn])}`;
      catalogue.units.set(key, [...(catalogue.units.get(key) ?? []), unit]);
    }
  }
  return catalogue;
}

/** One line's statements; a service first writes its one-off item, sold once and gone. */
async function planLine(
  input: CartSaleInput,
  line: CartSaleLine,
  request: LineRequest,
  taken: Map<string, number>,
  catalogue: CartCatalogue,
  now: string,
): Promise<PlannedSaleLine> {
  if (line.mode === 'service') {
    const name = checkService(line.name, line.unitPrice);
    const item = serviceItem(input, { ...line, name }, line.unitPrice, now);
    const planned = await planSaleLine(
      'item',
      { ...request, itemId: String(item.id), quantity: 1, soldQuantity: 1, soldUnit: 'service' },
      0,
      { item, units: [] },
    );
    planned.statements.unshift(insertStatement('stock_items', item));
    planned.statements.push({
      sql: 'UPDATE stock_items SET deletedAt = ? WHERE id = ?',
      values: [now, String(item.id)],
    });
    return planned;
  }
  // Two lines of one item count together against its stock.
  const takenKey = `${line.mode}:${line.itemId}`;
  const before = taken.get(takenKey) ?? 0;
  const item = catalogue.rows.get(takenKey);
  const preset = item ? { item, units: catalogue.units.get(takenKey) ?? [] } : undefined;
  const planned = await planSaleLine(line.mode, request, before, preset);
  taken.set(takenKey, roundQuantity(before + line.quantity));
  if (Math.abs(planned.unitPrice - line.unitPrice) > 0.005) {
    throw new KindedError(PRICE_CHANGED(line.name, planned.unitPrice), 'refused');
  }
  return planned;
}

/** A line's refusal names the line, as the cloud's does. */
async function naming<T>(name: string, work: () => Promise<T>): Promise<T> {
  try {
    return await work();
  } catch (error) {
    // A refusal of the cart's own already says what it is about.
    if (error instanceof KindedError) throw error;
    throw new KindedError(`${name}: ${errorMessage(error)}`, 'refused', { cause: error });
  }
}

async function planLines(input: CartSaleInput, now: string): Promise<PlannedCart> {
  const cart: PlannedCart = { statements: [], lines: [], sent: [], total: 0 };
  // Stock the cart's earlier lines already take, by item.
  const taken = new Map<string, number>();
  const catalogue = await readCatalogue(input.lines);
  for (const [index, line] of input.lines.entries()) {
    const key = cartLineKey(input.saleKey, index, line.mode);
    const request = {
      businessId: input.businessId,
      itemId: line.itemId,
      clientName: input.customer.name.trim(),
      quantity: line.quantity,
      staffName: input.staffName,
      staffUid: input.staffUid,
      soldQuantity: line.soldQuantity,
      soldUnit: line.soldUnit,
      branchId: input.branchId,
      idempotencyKey: key,
    };
    const planned = await naming(line.name, () =>
      planLine(input, line, request, taken, catalogue, now),
    );
    cart.statements.push(...planned.statements);
    const activity = activityRow(input, index, line, planned.branchId, now);
    cart.statements.push(insertStatement('activity_logs', activity));
    cart.lines.push({
      saleId: planned.saleId,
      table: planned.table,
      unitPrice: planned.unitPrice,
      totalAmount: planned.totalAmount,
    });
    cart.sent.push({
      mode: line.mode,
      itemId: line.mode === 'service' ? '' : line.itemId,
      name: line.name,
      quantity: line.mode === 'service' ? 1 : line.quantity,
      soldQuantity: line.mode === 'service' ? 1 : line.soldQuantity,
      soldUnit: line.mode === 'service' ? 'service' : line.soldUnit,
      unitPrice: planned.unitPrice,
      description: activity.description,
      saleId: planned.saleId,
      activityId: activity.id,
      charged: planned.charged,
    });
    cart.total += planned.totalAmount;
  }
  cart.total = roundCents(cart.total);
  return cart;
}

interface PlannedDebt {
  statements: BatchStatement[];
  debtorId: string;
  debtorRowId: string | null;
  debtRowId: string;
}

/** The chosen debtor, else the one with the same name and phone, else a new one. */
async function findDebtor(input: CartSaleInput): Promise<string | null> {
  const chosen = input.customer.debtorId;
  if (chosen) {
    const row = await selectOne('SELECT id FROM debtors WHERE id = ? AND business_id = ?', [
      chosen,
      input.businessId,
    ]);
    if (row === null) throw new KindedError('Debtor not found.', 'refused');
    return chosen;
  }
  const row = await selectOne(
    `SELECT id FROM debtors WHERE business_id = ? AND lower(trim(name)) = lower(?)
       AND trim(coalesce(phone, '')) = ?
       AND (? IS NULL OR branch_id IS NULL OR branch_id = ?)
     ORDER BY created_at, id LIMIT 1`,
    [
      input.businessId,
      input.customer.name.trim(),
      input.customer.phone.trim(),
      input.branchId,
      input.branchId,
    ],
  );
  return row === null ? null : String(row.id);
}

async function planDebt(
  input: CartSaleInput,
  total: number,
  paid: number,
  debt: number,
  firstSaleId: string,
  now: string,
): Promise<PlannedDebt> {
  const name = input.customer.name.trim();
  if (name === '') throw new KindedError(CREDIT_NEEDS_NAME, 'refused');
  const notes = input.customer.notes?.trim() || null;
  const statements: BatchStatement[] = [];
  let debtorId = await findDebtor(input);
  let debtorRowId: string | null = null;
  if (debtorId === null) {
    debtorId = newRecordId();
    debtorRowId = debtorId;
    statements.push(
      insertStatement('debtors', {
        id: debtorId,
        business_id: input.businessId,
        branch_id: input.branchId,
        name,
        phone: input.customer.phone.trim(),
        email: null,
        address: null,
        credit_limit: 0,
        current_balance: 0,
        status: 'outstanding',
        notes,
        created_at: now,
        updated_at: now,
        sync_status: 'pending',
        idempotency_key: cartDebtorKey(input.saleKey),
      }),
    );
  }
  const status = paid > 0 ? 'partially_paid' : 'outstanding';
  const debtRowId = newRecordId();
  statements.push(
    insertStatement('debtor_transactions', {
      id: debtRowId,
      business_id: input.businessId,
      branch_id: input.branchId,
      debtor_id: debtorId,
      sale_id: firstSaleId,
      transaction_type: 'credit_sale',
      amount: total,
      paid_amount: paid,
      balance_amount: debt,
      due_date: input.customer.dueDate || null,
      status,
      notes,
      created_at: now,
      idempotency_key: cartDebtKey(input.saleKey),
    }),
    {
      sql: `UPDATE debtors SET current_balance = round(current_balance + ?, 2), status = ?,
         updated_at = ? WHERE id = ? AND business_id = ?`,
      values: [debt, status, now, debtorId, input.businessId],
      requireChange: true,
    },
  );
  return { statements, debtorId, debtorRowId, debtRowId };
}

async function refusing<T>(work: () => Promise<T>): Promise<T> {
  try {
    return await work();
  } catch (error) {
    if (error instanceof KindedError && error.kind === 'refused') throw error;
    throw new KindedError(errorMessage(error), 'refused', { cause: error });
  }
}

async function recordCart(input: CartSaleInput): Promise<CartSaleResult> {
  checkCartInput(input);
  const recorded = await recordedCart(input);
  if (recorded !== null) return recorded;

  const now = nowIso();
  // Nothing is written before the batch: whatever stops the planning is a refusal, and the
  // cart may be changed and sent again.
  const planned = await refusing(async () => {
    const cart = await planLines(input, now);
    const { paid, debt } = splitPayment(cart.total, input.amountPaid);
    const firstSaleId = cart.lines[0]?.saleId ?? '';
    const owed = debt > 0 ? await planDebt(input, cart.total, paid, debt, firstSaleId, now) : null;
    return { cart, paid, debt, firstSaleId, owed };
  });
  const { cart, paid, debt, firstSaleId, owed } = planned;

  const payload = {
    businessId: input.businessId,
    branchId: input.branchId,
    saleKey: input.saleKey,
    staffName: input.staffName,
    staffUid: input.staffUid,
    amountPaid: input.amountPaid,
    customer: { ...input.customer },
    lines: cart.sent,
    debtorRowId: owed?.debtorRowId ?? null,
    debtRowId: owed?.debtRowId ?? null,
    client_created_at: now,
    device_id: getDeviceId(),
  };
  const change = await enqueueStatement(CART_CHANGE_TYPE, 'item_sales', firstSaleId, payload);
  try {
    await batch([...cart.statements, ...(owed?.statements ?? []), change]);
  } catch (error) {
    // An identical call (a second press, a retry after a time-out) committed first: its sale
    // rows hold the key, and it answers for this one.
    const again = await recordedCart(input);
    if (again !== null) return again;
    if (!isNoRowChanged(error)) throw error;
    throw new KindedError(STOCK_MOVED, 'refused', { cause: error });
  }
  announceEnqueued(CART_CHANGE_TYPE, 'item_sales', firstSaleId);
  return {
    status: 'ok',
    saleKey: input.saleKey,
    lines: cart.lines,
    total: cart.total,
    paid,
    debt,
    debtorId: owed?.debtorId ?? null,
  };
}

export function recordCartSaleLocal(input: CartSaleInput): Promise<CartSaleResult> {
  return localOperation('recordCartSale', () => recordCart(input));
}
