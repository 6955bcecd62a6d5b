// The debtor ledger in desktop mode. Each write (its row, the debtor's balance and the queued
// change) is one batch on the local store, so it lands whole or not at all. A payment lowers the
// balance with a guarded relative UPDATE: two payments racing from two windows can never take
// the balance below zero, whatever each of them read before. A key already stored answers the
// row written under it the first time and writes nothing.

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
import type { ChangePayload } from '../../platform/queue/queue-payload';
import { announceEnqueued, enqueueStatement } from '../../platform/queue/queue';
import {
  DEBTOR_NOT_FOUND,
  NO_BALANCE_TO_WRITE_OFF,
  PAYMENT_EXCEEDS_BALANCE,
  UNKNOWN_PAYMENT_METHOD,
  creditDebtProblem,
  requiredDebtorName,
  creditSaleStatus,
  isPaymentMethod,
  isPositiveAmount,
  roundMoney,
  toCents,
  toDebtor,
  toDebtorPayment,
  toDebtorTransaction,
  type Debtor,
  type DebtorLedger,
  type DebtorPayment,
  type DebtorTransaction,
} from './records';
import { calendarDate, dateText, optionalText, type DateInput } from './values';

const OFFLINE_RECEIVER = 'offline-user';
const CREDIT_SALE_LIMIT = 1000;

function insertStatement(table: string, row: Record<string, SqlValue>): BatchStatement {
  const columns = Object.keys(row);
  return {
    sql: `INSERT OR IGNORE INTO ${table} (${columns.join(', ')})
     VALUES (${columns.map(() => '?').join(', ')})`,
    values: columns.map((column) => row[column]),
    // A key already stored leaves the row out; the batch is then undone and answered below.
    requireChange: true,
  };
}

async function byKey(table: string, key: string): Promise<Record<string, unknown> | null> {
  return selectOne(`SELECT * FROM ${table} WHERE idempotency_key = ?`, [key]);
}

async function readDebtor(businessId: string, debtorId: string): Promise<Debtor | null> {
  const row = await selectOne('SELECT * FROM debtors WHERE id = ? AND business_id = ?', [
    debtorId,
    businessId,
  ]);
  return row === null ? null : toDebtor(row);
}

/**
 * Commits the statements with their change. When a guard matched nothing, `onNoChange` says
 * what the caller gets instead (typically the row a concurrent identical call wrote).
 */
async function commit<T>(
  statements: BatchStatement[],
  change: { type: SyncChangeType; table: string; rowId: string; payload: ChangePayload },
  onNoChange: (cause: Error) => Promise<T>,
  written: () => Promise<T>,
): Promise<T> {
  const queued = await enqueueStatement(change.type, change.table, change.rowId, change.payload);
  try {
    await batch([...statements, queued]);
  } catch (error) {
    if (!isNoRowChanged(error)) throw error;
    return onNoChange(error as Error);
  }
  announceEnqueued(change.type, change.table, change.rowId);
  return written();
}

function keyOrNew(given: string | null | undefined): string {
  return given ? given : newRecordId();
}

export function getDebtorsLocal(businessId: string, branchId?: string | null): Promise<Debtor[]> {
  return localOperation('getDebtors', async () => {
    const branch = branchId ? ' AND branch_id = ?' : '';
    const rows = await selectAll(
      `SELECT * FROM debtors WHERE business_id = ?${branch} ORDER BY current_balance DESC, name`,
      branchId ? [businessId, branchId] : [businessId],
    );
    return rows.map(toDebtor);
  });
}

export function getDebtorLedgerLocal(businessId: string, debtorId: string): Promise<DebtorLedger> {
  return localOperation('getDebtorLedger', async () => {
    const [transactions, payments] = await Promise.all([
      selectAll(
        `SELECT * FROM debtor_transactions WHERE business_id = ? AND debtor_id = ?
         ORDER BY created_at, rowid`,
        [businessId, debtorId],
      ),
      selectAll(
        `SELECT * FROM debtor_payments WHERE business_id = ? AND debtor_id = ?
         ORDER BY payment_date, created_at, rowid`,
        [businessId, debtorId],
      ),
    ]);
    return {
      transactions: transactions.map(toDebtorTransaction),
      payments: payments.map(toDebtorPayment),
    };
  });
}

export function getCreditSaleTransactionsLocal(
  businessId: string,
  branchId?: string | null,
): Promise<DebtorTransaction[]> {
  return localOperation('getCreditSaleTransactions', async () => {
    const branch = branchId ? ' AND branch_id = ?' : '';
    const rows = await selectAll(
      `SELECT * FROM debtor_transactions
       WHERE business_id = ? AND transaction_type = 'credit_sale'${branch}
       ORDER BY created_at DESC LIMIT ${CREDIT_SALE_LIMIT}`,
      branchId ? [businessId, branchId] : [businessId],
    );
    return rows.map(toDebtorTransaction);
  });
}

export function createDebtorLocal(
  businessId: string,
  branchId: string | null,
  name: string,
  phone?: string | null,
  email?: string | null,
  address?: string | null,
  creditLimit?: number | null,
  notes?: string | null,
  idempotencyKey?: string | null,
): Promise<Debtor> {
  return localOperation('createDebtor', async () => {
    const trimmed = requiredDebtorName(name);
    const key = keyOrNew(idempotencyKey);
    const existing = await byKey('debtors', key);
    if (existing !== null) return toDebtor(existing);

    const id = newRecordId();
    const now = nowIso();
    const limit = typeof creditLimit === 'number' && Number.isFinite(creditLimit) ? creditLimit : 0;
    const row = {
      id,
      business_id: businessId,
      branch_id: branchId || null,
      name: trimmed,
      phone: phone ?? '',
      email: optionalText(email),
      address: optionalText(address),
      credit_limit: roundMoney(Math.max(0, limit)),
      current_balance: 0,
      status: 'outstanding',
      notes: optionalText(notes),
      created_at: now,
      updated_at: now,
      sync_status: 'pending',
      idempotency_key: key,
    };
    const payload = {
      businessId,
      branchId: row.branch_id,
      name: row.name,
      phone: row.phone,
      email: row.email,
      address: row.address,
      creditLimit: row.credit_limit,
      notes: row.notes,
      id,
      idempotencyKey: key,
    };
    const stored = async () => toDebtor((await byKey('debtors', key)) ?? row);
    return commit(
      [insertStatement('debtors', row)],
      { type: 'CREATE_DEBTOR', table: 'debtors', rowId: id, payload },
      stored,
      stored,
    );
  });
}

export function recordCreditDebtLocal(
  businessId: string,
  branchId: string | null,
  debtorId: string,
  saleId: string | null,
  total: number,
  paid: number,
  dueDate?: DateInput,
  notes?: string | null,
  idempotencyKey?: string | null,
): Promise<DebtorTransaction> {
  return localOperation('recordCreditDebt', async () => {
    const problem = creditDebtProblem(total, paid);
    if (problem !== null) throw new Error(problem);
    const key = keyOrNew(idempotencyKey);
    const existing = await byKey('debtor_transactions', key);
    if (existing !== null) return toDebtorTransaction(existing);

    const id = newRecordId();
    const now = nowIso();
    const balance = (toCents(total) - toCents(paid)) / 100;
    const status = creditSaleStatus(paid);
    const row = {
      id,
      business_id: businessId,
      branch_id: branchId || null,
      debtor_id: debtorId,
      sale_id: saleId || null,
      transaction_type: 'credit_sale',
      amount: roundMoney(total),
      paid_amount: roundMoney(paid),
      balance_amount: balance,
      due_date: calendarDate(dueDate),
      status,
      notes: optionalText(notes),
      created_at: now,
      idempotency_key: key,
    };
    const raise: BatchStatement = {
      sql: `UPDATE debtors SET current_balance = round(current_balance + ?, 2), status = ?,
         updated_at = ? WHERE id = ? AND business_id = ?`,
      values: [balance, status, now, debtorId, businessId],
      requireChange: true,
    };
    const payload = {
      businessId,
      branchId: row.branch_id,
      debtorId,
      saleId: row.sale_id,
      total: row.amount,
      paid: row.paid_amount,
      dueDate: row.due_date,
      notes: row.notes,
      id,
      idempotencyKey: key,
    };
    const stored = async () =>
      toDebtorTransaction((await byKey('debtor_transactions', key)) ?? row);
    return commit(
      [insertStatement('debtor_transactions', row), raise],
      { type: 'RECORD_CREDIT_DEBT', table: 'debtor_transactions', rowId: id, payload },
      async (cause) => {
        const again = await byKey('debtor_transactions', key);
        if (again !== null) return toDebtorTransaction(again);
        throw new Error(DEBTOR_NOT_FOUND, { cause });
      },
      stored,
    );
  });
}

export function recordDebtorPaymentLocal(
  businessId: string,
  branchId: string | null,
  debtorId: string,
  amount: number,
  paymentMethod?: string | null,
  paymentDate?: DateInput,
  notes?: string | null,
  idempotencyKey?: string | null,
): Promise<DebtorPayment> {
  return localOperation('recordDebtorPayment', async () => {
    const method = paymentMethod || 'cash';
    // The cloud refuses any other method; kept here, the payment could never be delivered.
    if (!isPaymentMethod(method)) throw new Error(UNKNOWN_PAYMENT_METHOD);
    const key = keyOrNew(idempotencyKey);
    const existing = await byKey('debtor_payments', key);
    if (existing !== null) return toDebtorPayment(existing);

    const debtor = await readDebtor(businessId, debtorId);
    if (
      debtor === null ||
      !isPositiveAmount(amount) ||
      toCents(amount) > toCents(debtor.currentBalance)
    ) {
      throw new Error(PAYMENT_EXCEEDS_BALANCE);
    }

    const id = newRecordId();
    const now = nowIso();
    const paid = roundMoney(amount);
    const row = {
      id,
      business_id: businessId,
      branch_id: branchId || null,
      debtor_id: debtorId,
      transaction_id: null,
      amount: paid,
      payment_method: method,
      payment_date: dateText(paymentDate) ?? now,
      notes: optionalText(notes),
      received_by: OFFLINE_RECEIVER,
      created_at: now,
      idempotency_key: key,
    };
    // The balance is checked again inside the transaction: another payment may have been
    // committed since it was read above.
    const lower: BatchStatement = {
      sql: `UPDATE debtors SET current_balance = round(current_balance - ?, 2),
         status = CASE WHEN round(current_balance - ?, 2) = 0 THEN 'cleared' ELSE 'partially_paid' END,
         updated_at = ?
       WHERE id = ? AND business_id = ? AND round(current_balance, 2) >= ?`,
      values: [paid, paid, now, debtorId, businessId, paid],
      requireChange: true,
    };
    const payload = {
      businessId,
      branchId: row.branch_id,
      debtorId,
      amount: paid,
      paymentMethod: row.payment_method,
      paymentDate: row.payment_date,
      notes: row.notes,
      id,
      idempotencyKey: key,
    };
    const stored = async () => toDebtorPayment((await byKey('debtor_payments', key)) ?? row);
    return commit(
      [insertStatement('debtor_payments', row), lower],
      { type: 'RECORD_DEBTOR_PAYMENT', table: 'debtor_payments', rowId: id, payload },
      async (cause) => {
        const again = await byKey('debtor_payments', key);
        if (again !== null) return toDebtorPayment(again);
        throw new Error(PAYMENT_EXCEEDS_BALANCE, { cause });
      },
      stored,
    );
  });
}

export function writeOffDebtLocal(
  businessId: string,
  branchId: string | null,
  debtorId: string,
  notes?: string | null,
  idempotencyKey?: string | null,
): Promise<DebtorTransaction> {
  return localOperation('writeOffDebt', async () => {
    const key = keyOrNew(idempotencyKey);
    const existing = await byKey('debtor_transactions', key);
    if (existing !== null) return toDebtorTransaction(existing);

    const debtor = await readDebtor(businessId, debtorId);
    if (debtor === null || toCents(debtor.currentBalance) <= 0) {
      throw new Error(NO_BALANCE_TO_WRITE_OFF);
    }

    const id = newRecordId();
    const now = nowIso();
    const branch = branchId || null;
    const note = optionalText(notes);
    // The amount is the balance as it stands inside the transaction, not as read above.
    const insert: BatchStatement = {
      sql: `INSERT OR IGNORE INTO debtor_transactions (id, business_id, branch_id, debtor_id,
         sale_id, transaction_type, amount, paid_amount, balance_amount, due_date, status, notes,
         created_at, idempotency_key)
       SELECT ?, business_id, ?, id, NULL, 'write_off', round(current_balance, 2), 0, 0, NULL,
         'written_off', ?, ?, ?
       FROM debtors WHERE id = ? AND business_id = ? AND round(current_balance, 2) > 0`,
      values: [id, branch, note, now, key, debtorId, businessId],
      requireChange: true,
    };
    const settleSales: BatchStatement = {
      sql: `UPDATE debtor_transactions SET balance_amount = 0, status = 'written_off'
       WHERE business_id = ? AND debtor_id = ? AND transaction_type = 'credit_sale'`,
      values: [businessId, debtorId],
    };
    const clear: BatchStatement = {
      sql: `UPDATE debtors SET current_balance = 0, status = 'written_off', updated_at = ?
       WHERE id = ? AND business_id = ?`,
      values: [now, debtorId, businessId],
    };
    const payload = {
      businessId,
      branchId: branch,
      debtorId,
      notes: note,
      id,
      idempotencyKey: key,
    };
    const stored = async () => {
      const row = await byKey('debtor_transactions', key);
      if (row === null) throw new Error(NO_BALANCE_TO_WRITE_OFF);
      return toDebtorTransaction(row);
    };
    return commit(
      [insert, settleSales, clear],
      { type: 'WRITE_OFF_DEBT', table: 'debtor_transactions', rowId: id, payload },
      async (cause) => {
        const again = await byKey('debtor_transactions', key);
        if (again !== null) return toDebtorTransaction(again);
        throw new Error(NO_BALANCE_TO_WRITE_OFF, { cause });
      },
      stored,
    );
  });
}
