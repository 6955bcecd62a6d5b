// The supplier ledger in web mode: reads of the cloud tables, and each write one call of the
// cloud's idempotent ledger function, which applies the same effects as the local variant.

import { callFunction } from '../../platform/cloud/rpc';
import { readTable } from '../../platform/cloud/table-read';
import { newRecordId } from '../../platform/operation/records';
import {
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

function cloudKey(prefix: string, given: string | null | undefined): string {
  if (typeof given === 'string' && given !== '') return given;
  return `${prefix}_${Date.now()}_${newRecordId()}`;
}

function orNull<T>(value: T | undefined): T | null {
  return value === undefined || value === '' ? null : value;
}

function answeredRow(answer: unknown): Row {
  if (typeof answer !== 'object' || answer === null || Array.isArray(answer)) {
    throw new Error('The cloud answered the ledger call without the written record.');
  }
  return answer as Row;
}

export async function getSuppliersCloud(
  businessId: string,
  branchId?: string | null,
): Promise<Supplier[]> {
  const equal: Record<string, string> = { business_id: businessId };
  if (typeof branchId === 'string' && branchId !== '') equal.branch_id = branchId;
  const { rows } = await readTable('suppliers', {
    equal,
    order: { column: 'current_balance', ascending: false },
  });
  return rows.map(toSupplier);
}

export async function getSupplierLedgerCloud(
  businessId: string,
  supplierId: string,
): Promise<SupplierLedger> {
  const equal = { business_id: businessId, supplier_id: supplierId };
  const [purchases, payments] = await Promise.all([
    readTable('purchase_records', { equal, order: { column: 'purchase_date' } }),
    readTable('supplier_payments', { equal, order: { column: 'payment_date' } }),
  ]);
  return {
    purchases: purchases.rows.map(toPurchaseRecord),
    payments: payments.rows.map(toSupplierPayment),
  };
}

export async function createSupplierCloud(input: NewSupplier): Promise<Supplier> {
  const answer = await callFunction('create_supplier_account', {
    p_business_id: input.businessId,
    p_branch_id: orNull(input.branchId),
    p_name: input.name.trim(),
    p_phone: input.phone ?? '',
    p_email: orNull(input.email),
    p_address: orNull(input.address),
    p_contact_person: orNull(input.contactPerson),
    p_notes: orNull(input.notes),
    p_idempotency_key: cloudKey('supplier', input.idempotencyKey),
  });
  return toSupplier(answeredRow(answer));
}

export async function recordPurchaseCloud(input: NewPurchase): Promise<PurchaseRecord> {
  const answer = await callFunction('record_supplier_purchase', {
    p_business_id: input.businessId,
    p_branch_id: orNull(input.branchId),
    p_supplier_id: input.supplierId,
    p_invoice: orNull(input.invoiceNumber?.trim()),
    p_total: input.purchaseTotal,
    p_paid: input.amountPaid,
    p_date: orNull(input.purchaseDate),
    p_due: orNull(input.dueDate),
    p_notes: orNull(input.notes),
    p_items: input.items.map((line) => ({
      inventoryItemId: line.inventoryItemId,
      quantity: line.quantity,
      unit: orNull(line.unit),
      buyingPrice: line.buyingPrice,
    })),
    p_idempotency_key: cloudKey('purchase', input.idempotencyKey),
  });
  return toPurchaseRecord(answeredRow(answer));
}

export async function recordSupplierPaymentCloud(
  input: NewSupplierPayment,
): Promise<SupplierPayment> {
  const answer = await callFunction('record_supplier_payment', {
    p_business_id: input.businessId,
    p_branch_id: orNull(input.branchId),
    p_supplier_id: input.supplierId,
    p_purchase_id: orNull(input.purchaseId),
    p_amount: input.amount,
    p_method: input.paymentMethod,
    p_payment_date: orNull(input.paymentDate),
    p_notes: orNull(input.notes),
    p_idempotency_key: cloudKey('supplier_payment', input.idempotencyKey),
  });
  return toSupplierPayment(answeredRow(answer));
}
