// The debtor ledger in web mode: reads of the cloud tables, and one call of an idempotent cloud
// function per write, which checks the caller, the amounts and the balance in one transaction.

import { callFunction } from '../../platform/cloud/rpc';
import { readTable } from '../../platform/cloud/table-read';
import {
  creditDebtProblem,
  requiredDebtorName,
  toDebtor,
  toDebtorPayment,
  toDebtorTransaction,
  type Debtor,
  type DebtorLedger,
  type DebtorPayment,
  type DebtorTransaction,
  type Row,
} from './records';
import { calendarDate, dateText, optionalText, type DateInput } from './values';

export const DEBTOR_FUNCTIONS = {
  create: 'create_debtor_account',
  credit: 'record_credit_debt',
  payment: 'record_debtor_payment',
  writeOff: 'write_off_debtor_balance',
} as const;

type KeyPrefix = 'debtor' | 'credit' | 'debtor_payment' | 'writeoff';

function newUuid(): string {
  const source = globalThis.crypto as Partial<Crypto> | undefined;
  if (typeof source?.randomUUID === 'function') return source.randomUUID();
  return Array.from({ length: 4 }, () => Math.random().toString(36).slice(2, 10)).join('-');
}

/** The caller's key, else one made for this call alone. */
export function ledgerKey(prefix: KeyPrefix, given: string | null | undefined): string {
  return given ? given : `${prefix}_${Date.now()}_${newUuid()}`;
}

function branchFilter(branchId: string | null | undefined): Record<string, string> {
  return branchId ? { branch_id: branchId } : {};
}

// A function answers the row it wrote (or, for a repeated key, the row written the first time).
async function callForRow(name: string, params: Record<string, unknown>): Promise<Row> {
  const answer = await callFunction<unknown>(name, params);
  const row = Array.isArray(answer) ? (answer[0] as unknown) : answer;
  if (typeof row !== 'object' || row === null) {
    throw new Error(`The cloud answered ${name} without the written row.`);
  }
  return row as Row;
}

export async function getDebtorsCloud(
  businessId: string,
  branchId?: string | null,
): Promise<Debtor[]> {
  const { rows } = await readTable('debtors', {
    equal: { business_id: businessId, ...branchFilter(branchId) },
    order: { column: 'current_balance', ascending: false },
  });
  return rows.map(toDebtor);
}

export async function getDebtorLedgerCloud(
  businessId: string,
  debtorId: string,
): Promise<DebtorLedger> {
  const equal = { business_id: businessId, debtor_id: debtorId };
  const [transactions, payments] = await Promise.all([
    readTable('debtor_transactions', { equal, order: { column: 'created_at' } }),
    readTable('debtor_payments', { equal, order: { column: 'payment_date' } }),
  ]);
  return {
    transactions: transactions.rows.map(toDebtorTransaction),
    payments: payments.rows.map(toDebtorPayment),
  };
}

export async function getCreditSaleTransactionsCloud(
  businessId: string,
  branchId?: string | null,
): Promise<DebtorTransaction[]> {
  const { rows } = await readTable('debtor_transactions', {
    equal: { business_id: businessId, transaction_type: 'credit_sale', ...branchFilter(branchId) },
    order: { column: 'created_at', ascending: false },
    limit: 1000,
  });
  return rows.map(toDebtorTransaction);
}

export async function createDebtorCloud(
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
  const trimmed = requiredDebtorName(name);
  const row = await callForRow(DEBTOR_FUNCTIONS.create, {
    p_business_id: businessId,
    p_branch_id: branchId || null,
    p_name: trimmed,
    p_phone: phone ?? '',
    p_email: optionalText(email),
    p_address: optionalText(address),
    p_credit_limit: creditLimit ?? 0,
    p_notes: optionalText(notes),
    p_idempotency_key: ledgerKey('debtor', idempotencyKey),
  });
  return toDebtor(row);
}

export async function recordCreditDebtCloud(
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
  const problem = creditDebtProblem(total, paid);
  if (problem !== null) throw new Error(problem);
  const row = await callForRow(DEBTOR_FUNCTIONS.credit, {
    p_business_id: businessId,
    p_branch_id: branchId || null,
    p_debtor_id: debtorId,
    p_sale_id: saleId || null,
    p_total: total,
    p_paid: paid,
    p_due_date: calendarDate(dueDate),
    p_notes: optionalText(notes),
    p_idempotency_key: ledgerKey('credit', idempotencyKey),
  });
  return toDebtorTransaction(row);
}

export async function recordDebtorPaymentCloud(
  businessId: string,
  branchId: string | null,
  debtorId: string,
  amount: number,
  paymentMethod?: string | null,
  paymentDate?: DateInput,
  notes?: string | null,
  idempotencyKey?: string | null,
): Promise<DebtorPayment> {
  const row = await callForRow(DEBTOR_FUNCTIONS.payment, {
    p_business_id: businessId,
    p_branch_id: branchId || null,
    p_debtor_id: debtorId,
    p_amount: amount,
    p_method: paymentMethod || 'cash',
    p_payment_date: dateText(paymentDate),
    p_notes: optionalText(notes),
    p_idempotency_key: ledgerKey('debtor_payment', idempotencyKey),
  });
  return toDebtorPayment(row);
}

export async function writeOffDebtCloud(
  businessId: string,
  branchId: string | null,
  debtorId: string,
  notes?: string | null,
  idempotencyKey?: string | null,
): Promise<DebtorTransaction> {
  const row = await callForRow(DEBTOR_FUNCTIONS.writeOff, {
    p_business_id: businessId,
    p_branch_id: branchId || null,
    p_debtor_id: debtorId,
    p_notes: optionalText(notes),
    p_idempotency_key: ledgerKey('writeoff', idempotencyKey),
  });
  return toDebtorTransaction(row);
}
