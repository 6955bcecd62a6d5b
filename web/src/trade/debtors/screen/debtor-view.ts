// What the debt management screen shows, computed from the ledger: the filtered list, the
// figures, a debtor's statement, the aging of what is owed, and the report's CSV text.

import { isSameLocalDay, localDayKey } from '../../../platform/local-day';
import { csvLines, csvQuoted } from '../../../ui/export/csv';
import {
  sumMoney,
  toCents,
  type Debtor,
  type DebtorLedger,
  type DebtorPayment,
  type DebtorTransaction,
} from '../records';

export type StatusFilter =
  'all' | 'outstanding' | 'partially_paid' | 'overdue' | 'cleared' | 'written_off';

export const STATUS_FILTERS: readonly { value: StatusFilter; label: string }[] = [
  { value: 'all', label: 'All statuses' },
  { value: 'outstanding', label: 'Outstanding' },
  { value: 'partially_paid', label: 'Partially paid' },
  { value: 'overdue', label: 'Overdue' },
  { value: 'cleared', label: 'Cleared' },
  { value: 'written_off', label: 'Written off' },
];

export const WRITE_OFF_DEFAULT_NOTE = 'Administrative bad-debt write-off';
export const CSV_FILE_NAME = 'debtor-report.csv';
export const PDF_FILE_NAME = 'debtor-report.pdf';
export const REPORT_HEADER = ['Customer', 'Phone', 'Status', 'Outstanding'] as const;

export function filterDebtors(
  debtors: readonly Debtor[],
  search: string,
  status: StatusFilter,
): Debtor[] {
  const needle = search.trim().toLowerCase();
  return debtors.filter(
    (debtor) =>
      (status === 'all' || debtor.status === status) &&
      (needle === '' || `${debtor.name} ${debtor.phone}`.toLowerCase().includes(needle)),
  );
}

export interface DebtorFigures {
  totalDebtors: number;
  outstanding: number;
  receivedToday: number;
  overdue: number;
  cleared: number;
}

export function debtorFigures(debtors: readonly Debtor[], receivedToday: number): DebtorFigures {
  return {
    totalDebtors: debtors.length,
    outstanding: sumMoney(debtors.map((debtor) => debtor.currentBalance)),
    receivedToday,
    overdue: sumMoney(
      debtors.filter((debtor) => debtor.status === 'overdue').map((d) => d.currentBalance),
    ),
    cleared: debtors.filter((debtor) => debtor.status === 'cleared').length,
  };
}

/** The sum of the payments dated on the local calendar day of `today`. */
export function receivedOn(payments: readonly DebtorPayment[], today: Date): number {
  return sumMoney(
    payments.filter((payment) => isSameLocalDay(payment.paymentDate, today)).map((p) => p.amount),
  );
}

/** A status as shown: its first "_" as a space. */
export function statusLabel(status: string): string {
  return status.replace('_', ' ');
}

export interface StatementRow {
  key: string;
  date: string;
  entry: string;
  debit: number;
  credit: number;
  balance: number;
}

function timeOf(iso: string): number {
  const ms = Date.parse(iso);
  return Number.isNaN(ms) ? Number.POSITIVE_INFINITY : ms;
}

function transactionRow(transaction: DebtorTransaction): StatementRow {
  return {
    key: `t-${transaction.id}`,
    date: transaction.createdAt,
    entry: transaction.transactionType === 'write_off' ? 'Debt write-off' : 'Credit sale',
    debit: transaction.amount,
    credit: 0,
    balance: transaction.balanceAmount,
  };
}

function paymentRow(payment: DebtorPayment): StatementRow {
  return {
    key: `p-${payment.id}`,
    date: payment.paymentDate,
    entry: `Payment (${payment.paymentMethod})`,
    debit: 0,
    credit: payment.amount,
    balance: 0,
  };
}

/** Transactions and payments in one list by date, oldest first; equal dates keep their order. */
export function statementRows(ledger: DebtorLedger): StatementRow[] {
  const rows = [...ledger.transactions.map(transactionRow), ...ledger.payments.map(paymentRow)];
  return rows
    .map((row, index) => ({ row, index, at: timeOf(row.date) }))
    .sort((a, b) => a.at - b.at || a.index - b.index)
    .map(({ row }) => row);
}

export interface StatementSummary {
  opening: number;
  creditSales: number;
  closing: number;
}

export function statementSummary(debtor: Debtor, ledger: DebtorLedger): StatementSummary {
  return {
    opening: 0,
    creditSales: sumMoney(
      ledger.transactions
        .filter((transaction) => transaction.transactionType === 'credit_sale')
        .map((transaction) => transaction.amount),
    ),
    closing: debtor.currentBalance,
  };
}

/** A date as the user's local calendar date; "-" when there is none. */
export function localDate(iso: string): string {
  const date = new Date(iso);
  return Number.isNaN(date.getTime()) ? '-' : date.toLocaleDateString();
}

export const AGING_BUCKETS = ['0-30 days', '31-60 days', '61-90 days', 'Over 90 days'] as const;
export type AgingBucket = (typeof AGING_BUCKETS)[number];

const DAY_MS = 86_400_000;

function bucketOf(ageDays: number): AgingBucket {
  if (ageDays <= 30) return '0-30 days';
  if (ageDays <= 60) return '31-60 days';
  if (ageDays <= 90) return '61-90 days';
  return 'Over 90 days';
}

/**
 * What each debtor owes, by the age of the credit sales it comes from. Payments settle the
 * oldest sales first, so the balance is made of the newest sales; a balance older than every
 * sale on record counts as over 90 days.
 */
export function agingBuckets(
  debtors: readonly Debtor[],
  creditSales: readonly DebtorTransaction[],
  now: Date,
): Record<AgingBucket, number> {
  const cents: Record<AgingBucket, number> = {
    '0-30 days': 0,
    '31-60 days': 0,
    '61-90 days': 0,
    'Over 90 days': 0,
  };
  const salesByDebtor = new Map<string, DebtorTransaction[]>();
  for (const sale of creditSales) {
    if (sale.transactionType !== 'credit_sale') continue;
    const list = salesByDebtor.get(sale.debtorId) ?? [];
    list.push(sale);
    salesByDebtor.set(sale.debtorId, list);
  }
  for (const debtor of debtors) {
    let owed = toCents(debtor.currentBalance);
    if (owed <= 0) continue;
    const newestFirst = [...(salesByDebtor.get(debtor.id) ?? [])].sort(
      (a, b) => timeOf(b.createdAt) - timeOf(a.createdAt),
    );
    for (const sale of newestFirst) {
      if (owed <= 0) break;
      const part = Math.min(owed, toCents(sale.amount) - toCents(sale.paidAmount));
      if (part <= 0) continue;
      const age = Math.floor((now.getTime() - timeOf(sale.createdAt)) / DAY_MS);
      cents[bucketOf(Number.isFinite(age) ? age : Number.POSITIVE_INFINITY)] += part;
      owed -= part;
    }
    cents['Over 90 days'] += Math.max(0, owed);
  }
  return {
    '0-30 days': cents['0-30 days'] / 100,
    '31-60 days': cents['31-60 days'] / 100,
    '61-90 days': cents['61-90 days'] / 100,
    'Over 90 days': cents['Over 90 days'] / 100,
  };
}

/** The debtor report as CSV: name and phone quoted, the balance as a plain number. */
export function debtorReportCsv(debtors: readonly Debtor[]): string {
  return csvLines([
    [...REPORT_HEADER],
    ...debtors.map((debtor) => [
      csvQuoted(debtor.name),
      csvQuoted(debtor.phone),
      debtor.status,
      String(debtor.currentBalance),
    ]),
  ]);
}

/** The report's table body for the PDF, with the balance as money. */
export function debtorReportBody(
  debtors: readonly Debtor[],
  money: (amount: number) => string,
): string[][] {
  return debtors.map((debtor) => [
    debtor.name,
    debtor.phone || '-',
    debtor.status,
    money(debtor.currentBalance),
  ]);
}

/** Why an amount cannot be paid toward `balance`, or null when it can. */
export function paymentAmountProblem(amount: number, balance: number): string | null {
  if (!Number.isFinite(amount) || toCents(amount) < 1) return 'Enter an amount of at least 0.01.';
  if (toCents(amount) > toCents(balance)) return 'The amount is above the outstanding balance.';
  return null;
}

/** A payment on the chosen local calendar day, at the present time of day. */
export function paymentTimestamp(day: string, now: Date): string {
  const [year, month, date] = day.split('-').map(Number);
  if (!year || !month || !date) return now.toISOString();
  const at = new Date(now.getTime());
  at.setFullYear(year, month - 1, date);
  return at.toISOString();
}

/** Today as the value of a date input ("YYYY-MM-DD", local). */
export function todayInputValue(now: Date): string {
  return localDayKey(now);
}
