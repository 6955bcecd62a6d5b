// The debtor ledger's records as screens see them, read from rows of either store, and the
// money arithmetic the ledger keeps exact to the cent.

export type Row = Record<string, unknown>;

export type DebtorStatus = 'outstanding' | 'partially_paid' | 'overdue' | 'cleared' | 'written_off';
export type TransactionType = 'credit_sale' | 'write_off';
export type PaymentMethod = 'cash' | 'mobile_money' | 'bank' | 'card';

export const PAYMENT_METHODS: readonly PaymentMethod[] = ['cash', 'mobile_money', 'bank', 'card'];

export const INVALID_AMOUNTS = 'Invalid payment amounts.';
export const PAYMENT_EXCEEDS_BALANCE = 'Payment exceeds outstanding balance.';
export const NO_BALANCE_TO_WRITE_OFF = 'No balance to write off.';
export const DEBTOR_NOT_FOUND = 'Debtor not found.';
export const DEBTOR_NAME_REQUIRED = 'Customer name is required.';
export const UNKNOWN_PAYMENT_METHOD = 'Unknown payment method.';

export interface Debtor {
  id: string;
  businessId: string;
  branchId: string | null;
  name: string;
  phone: string;
  email: string | null;
  address: string | null;
  creditLimit: number;
  currentBalance: number;
  status: string;
  notes: string | null;
  createdAt: string;
  updatedAt: string;
  idempotencyKey: string;
}

export interface DebtorTransaction {
  id: string;
  businessId: string;
  branchId: string | null;
  debtorId: string;
  saleId: string | null;
  transactionType: string;
  amount: number;
  paidAmount: number;
  balanceAmount: number;
  dueDate: string | null;
  status: string;
  notes: string | null;
  createdAt: string;
  idempotencyKey: string;
}

export interface DebtorPayment {
  id: string;
  businessId: string;
  branchId: string | null;
  debtorId: string;
  transactionId: string | null;
  amount: number;
  paymentMethod: string;
  paymentDate: string;
  notes: string | null;
  receivedBy: string;
  createdAt: string;
  idempotencyKey: string;
}

export interface DebtorLedger {
  /** Oldest first. */
  transactions: DebtorTransaction[];
  /** By payment date. */
  payments: DebtorPayment[];
}

function text(value: unknown): string | null {
  if (typeof value === 'string') return value;
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  return null;
}

function amount(value: unknown): number {
  const number = typeof value === 'string' ? Number(value) : value;
  return typeof number === 'number' && Number.isFinite(number) ? roundMoney(number) : 0;
}

export function toDebtor(row: Row): Debtor {
  return {
    id: text(row.id) ?? '',
    businessId: text(row.business_id) ?? '',
    branchId: text(row.branch_id),
    name: text(row.name) ?? '',
    phone: text(row.phone) ?? '',
    email: text(row.email),
    address: text(row.address),
    creditLimit: amount(row.credit_limit),
    currentBalance: amount(row.current_balance),
    status: text(row.status) ?? 'outstanding',
    notes: text(row.notes),
    createdAt: text(row.created_at) ?? '',
    updatedAt: text(row.updated_at) ?? '',
    idempotencyKey: text(row.idempotency_key) ?? '',
  };
}

export function toDebtorTransaction(row: Row): DebtorTransaction {
  return {
    id: text(row.id) ?? '',
    businessId: text(row.business_id) ?? '',
    branchId: text(row.branch_id),
    debtorId: text(row.debtor_id) ?? '',
    saleId: text(row.sale_id),
    transactionType: text(row.transaction_type) ?? 'credit_sale',
    amount: amount(row.amount),
    paidAmount: amount(row.paid_amount),
    balanceAmount: amount(row.balance_amount),
    dueDate: text(row.due_date),
    status: text(row.status) ?? '',
    notes: text(row.notes),
    createdAt: text(row.created_at) ?? '',
    idempotencyKey: text(row.idempotency_key) ?? '',
  };
}

export function toDebtorPayment(row: Row): DebtorPayment {
  return {
    id: text(row.id) ?? '',
    businessId: text(row.business_id) ?? '',
    branchId: text(row.branch_id),
    debtorId: text(row.debtor_id) ?? '',
    transactionId: text(row.transaction_id),
    amount: amount(row.amount),
    paymentMethod: text(row.payment_method) ?? 'cash',
    paymentDate: text(row.payment_date) ?? '',
    notes: text(row.notes),
    receivedBy: text(row.received_by) ?? '',
    createdAt: text(row.created_at) ?? '',
    idempotencyKey: text(row.idempotency_key) ?? '',
  };
}

// Amounts are kept to two decimals (cents, or whole units for currencies without them), and
// sums are taken in whole cents so that many small payments add up to the balance exactly.

export function toCents(value: number): number {
  return Math.round(value * 100);
}

export function roundMoney(value: number): number {
  return toCents(value) / 100;
}

export function sumMoney(values: Iterable<number>): number {
  let cents = 0;
  for (const value of values) cents += toCents(value);
  return cents / 100;
}

export function isPositiveAmount(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value) && toCents(value) > 0;
}

/** Why a credit sale's total and paid amount cannot be recorded, or null when they can. */
export function creditDebtProblem(total: unknown, paid: unknown): string | null {
  if (!isPositiveAmount(total)) return INVALID_AMOUNTS;
  if (typeof paid !== 'number' || !Number.isFinite(paid)) return INVALID_AMOUNTS;
  if (toCents(paid) < 0 || toCents(paid) > toCents(total)) return INVALID_AMOUNTS;
  return null;
}

/** The name a new debtor is stored under: trimmed, and never empty. */
export function requiredDebtorName(name: string | null | undefined): string {
  const trimmed = (name ?? '').trim();
  if (trimmed === '') throw new Error(DEBTOR_NAME_REQUIRED);
  return trimmed;
}

/** A credit sale is part-paid as soon as anything was paid. */
export function creditSaleStatus(paid: number): DebtorStatus {
  return toCents(paid) > 0 ? 'partially_paid' : 'outstanding';
}

export function isPaymentMethod(value: unknown): value is PaymentMethod {
  return typeof value === 'string' && (PAYMENT_METHODS as readonly string[]).includes(value);
}
