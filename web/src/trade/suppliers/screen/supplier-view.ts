// What the supplier screen shows, computed from the records it has read: the figures, the
// searched list, a statement's totals, the purchase and payment forms' checks and the rows of
// the exported report. Plain functions over plain records, without React.

import { localDayKey } from '../../../platform/local-day';
import { csvLines, csvQuoted } from '../../../ui/export/csv';
import {
  type StockItem,
  formatQuantity,
  getSmallestUnitName,
  roundPrice,
  toBaseQuantity,
} from '../../../data/facade';
import { ledgerAmount, purchaseUnitName, receivePurchaseLine } from '../ledger-rules';
import type {
  NewPurchase,
  NewSupplierPayment,
  PaymentMethod,
  Supplier,
  SupplierLedger,
  SupplierPayment,
} from '../records';

export const PURCHASE_LINE_INVALID = 'Select an item and enter a valid quantity and buying price.';
export const AMOUNT_PAID_OUT_OF_RANGE = 'Amount paid must be between zero and the purchase total.';
export const PAYMENT_OUT_OF_RANGE =
  'Payment must be positive and cannot exceed the supplier balance.';

export const CSV_FILE = 'supplier-report.csv';
export const PDF_FILE = 'supplier-report.pdf';
export const CSV_HEADER = ['Supplier', 'Phone', 'Status', 'Total purchases', 'Outstanding'];
export const PDF_HEAD = ['Supplier', 'Phone', 'Status', 'Outstanding'];

/** The local calendar day of a time, as "YYYY-MM-DD". */
export function localDay(time: string | number | Date): string {
  return localDayKey(time);
}

export interface SupplierFigures {
  suppliers: number;
  owed: number;
  paidToday: number;
  active: number;
}

/** The four figures; "paid today" counts the statement most recently opened, if any. */
export function supplierFigures(
  suppliers: readonly Supplier[],
  openedPayments: readonly SupplierPayment[],
  today: string,
): SupplierFigures {
  return {
    suppliers: suppliers.length,
    owed: ledgerAmount(suppliers.reduce((sum, supplier) => sum + supplier.currentBalance, 0)),
    paidToday: ledgerAmount(
      openedPayments
        .filter((payment) => localDay(payment.paymentDate) === today)
        .reduce((sum, payment) => sum + payment.amount, 0),
    ),
    active: suppliers.filter(
      (supplier) => supplier.status === 'active' || supplier.status === 'owing',
    ).length,
  };
}

/** Suppliers whose name, a space and phone contain the search, ignoring case. */
export function searchSuppliers(suppliers: readonly Supplier[], search: string): Supplier[] {
  const wanted = search.trim().toLowerCase();
  if (wanted === '') return [...suppliers];
  return suppliers.filter((supplier) =>
    `${supplier.name} ${supplier.phone}`.toLowerCase().includes(wanted),
  );
}

export interface StatementTotals {
  purchases: number;
  payments: number;
  balance: number;
}

export function statementTotals(supplier: Supplier, ledger: SupplierLedger): StatementTotals {
  return {
    purchases: ledgerAmount(ledger.purchases.reduce((sum, p) => sum + p.purchaseTotal, 0)),
    payments: ledgerAmount(ledger.payments.reduce((sum, p) => sum + p.amount, 0)),
    balance: supplier.currentBalance,
  };
}

/** Items a purchase may receive: no services, and only the supplier's branch when it has one. */
export function purchasableItems(
  items: readonly StockItem[],
  supplierBranchId: string | null,
): StockItem[] {
  return items.filter(
    (item) =>
      item.category !== 'service' &&
      (supplierBranchId === null || item.branchId === null || item.branchId === supplierBranchId),
  );
}

export interface PurchaseForm {
  itemId: string;
  invoiceNumber: string;
  quantity: string;
  unit: string;
  buyingPrice: string;
  amountPaid: string;
  dueDate: string;
  notes: string;
}

export const EMPTY_PURCHASE_FORM: PurchaseForm = {
  itemId: '',
  invoiceNumber: '',
  quantity: '1',
  unit: '',
  buyingPrice: '0',
  amountPaid: '0',
  dueDate: '',
  notes: '',
};

/**
 * The form after choosing an item: its purchase unit, and its buying price per that unit (the
 * stored price is per smallest unit, so a carton of 24 shows 24 times it).
 */
export function withChosenItem(form: PurchaseForm, item: StockItem | undefined): PurchaseForm {
  if (item === undefined) return { ...form, itemId: '' };
  const unit = purchaseUnitName(item, null);
  const perUnit = roundPrice(item.purchasePrice * toBaseQuantity(item, 1, unit));
  return { ...form, itemId: item.id, unit, buyingPrice: String(perUnit) };
}

function typedNumber(text: string): number {
  return text.trim() === '' ? Number.NaN : Number(text);
}

/** What the stock will receive for the typed line, in its counting unit ("48 Piece"). */
export function receivedText(form: PurchaseForm, item: StockItem | undefined): string | null {
  if (item === undefined) return null;
  try {
    const received = receivePurchaseLine(item, {
      inventoryItemId: item.id,
      quantity: typedNumber(form.quantity),
      unit: form.unit,
      buyingPrice: Math.max(0, typedNumber(form.buyingPrice) || 0),
    });
    return `${formatQuantity(received.storedQuantity)} ${getSmallestUnitName(item)}`;
  } catch {
    // A quantity that receives nothing has no line to show; the save says why.
    return null;
  }
}

export interface PurchaseSummary {
  total: number;
  owed: number;
}

/** "Total purchase value" and "Balance owed", never below zero. */
export function purchaseSummary(form: PurchaseForm): PurchaseSummary {
  const total = Math.max(0, typedNumber(form.quantity) * typedNumber(form.buyingPrice) || 0);
  const paid = typedNumber(form.amountPaid) || 0;
  return { total: ledgerAmount(total), owed: ledgerAmount(Math.max(0, total - paid)) };
}

function trimmedOrNull(text: string): string | null {
  const trimmed = text.trim();
  return trimmed === '' ? null : trimmed;
}

export type Checked<T> = { ok: true; value: T } | { ok: false; message: string };

/** The purchase to record from the form, or the message that refuses it. */
export function purchaseFromForm(
  form: PurchaseForm,
  supplier: Supplier,
  item: StockItem | undefined,
): Checked<NewPurchase> {
  const quantity = typedNumber(form.quantity);
  const price = typedNumber(form.buyingPrice);
  const total = ledgerAmount(quantity * price);
  if (item === undefined || !(quantity > 0) || !(price >= 0) || !(total > 0)) {
    return { ok: false, message: PURCHASE_LINE_INVALID };
  }
  const paid = typedNumber(form.amountPaid);
  if (!(paid >= 0) || paid > total) return { ok: false, message: AMOUNT_PAID_OUT_OF_RANGE };
  return {
    ok: true,
    value: {
      businessId: supplier.businessId,
      branchId: supplier.branchId,
      supplierId: supplier.id,
      invoiceNumber: trimmedOrNull(form.invoiceNumber),
      purchaseTotal: total,
      amountPaid: paid,
      dueDate: trimmedOrNull(form.dueDate),
      notes: trimmedOrNull(form.notes),
      items: [
        {
          inventoryItemId: item.id,
          quantity,
          unit: trimmedOrNull(form.unit) ?? item.unit ?? 'unit',
          buyingPrice: price,
        },
      ],
    },
  };
}

export interface PaymentForm {
  amount: string;
  method: PaymentMethod;
  date: string;
  notes: string;
}

export function emptyPaymentForm(today: string): PaymentForm {
  return { amount: '', method: 'cash', date: today, notes: '' };
}

/** A chosen day as a payment time: now when it is today, else midday of that day. */
export function paymentTime(day: string, today: string, now: Date): string {
  if (day === '' || day === today) return now.toISOString();
  const midday = new Date(`${day}T12:00:00`);
  return Number.isNaN(midday.getTime()) ? now.toISOString() : midday.toISOString();
}

/** The payment to record from the form, or the message that refuses it. */
export function paymentFromForm(
  form: PaymentForm,
  supplier: Supplier,
  today: string,
  now: Date,
): Checked<NewSupplierPayment> {
  const amount = typedNumber(form.amount);
  if (!(amount > 0) || ledgerAmount(amount) > ledgerAmount(supplier.currentBalance)) {
    return { ok: false, message: PAYMENT_OUT_OF_RANGE };
  }
  return {
    ok: true,
    value: {
      businessId: supplier.businessId,
      branchId: supplier.branchId,
      supplierId: supplier.id,
      purchaseId: null,
      amount,
      paymentMethod: form.method,
      paymentDate: paymentTime(form.date, today, now),
      notes: trimmedOrNull(form.notes),
    },
  };
}

/** The CSV report of the listed suppliers; "Total purchases" is left empty. */
export function supplierCsv(suppliers: readonly Supplier[]): string {
  return csvLines([
    CSV_HEADER,
    ...suppliers.map((supplier) => [
      csvQuoted(supplier.name),
      csvQuoted(supplier.phone),
      supplier.status,
      '',
      String(supplier.currentBalance),
    ]),
  ]);
}

export function supplierPdfRows(
  suppliers: readonly Supplier[],
  money: (amount: number) => string,
): string[][] {
  return suppliers.map((supplier) => [
    supplier.name,
    supplier.phone || '-',
    supplier.status,
    money(supplier.currentBalance),
  ]);
}
