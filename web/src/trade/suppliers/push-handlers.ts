// How the supplier ledger's changes reach the cloud: one idempotent server function each, given
// the local row ids so that the cloud's rows and the local ones stay the same records.

import { callFunction } from '../../platform/cloud/rpc';
import { advanceLocalVersion } from '../../platform/queue/conflicts';
import { firstOf, KEY, ledgerCall, orNull, PLACE } from '../../platform/queue/push-kit';
import type { PushHandler, PushHandlers } from '../../platform/queue/push-registry';
import type { ChangePayload } from '../../platform/queue/queue-payload';

const PURCHASE_PARAMETERS = {
  ...PLACE,
  p_supplier_id: 'supplierId',
  p_invoice: 'invoiceNumber',
  p_total: 'purchaseTotal',
  p_paid: 'amountPaid',
  p_date: firstOf('purchaseDate', 'client_created_at'),
  p_due: 'dueDate',
  p_notes: 'notes',
  p_items: (p: ChangePayload): unknown => (Array.isArray(p.items) ? (p.items as unknown[]) : []),
  ...KEY,
  p_id: 'id',
} as const;

interface StockVersion {
  id?: unknown;
  previous_version?: unknown;
  record_version?: unknown;
}

function stockVersionsOf(answer: unknown): StockVersion[] {
  if (typeof answer !== 'object' || answer === null) return [];
  const versions = (answer as { stock_versions?: unknown }).stock_versions;
  return Array.isArray(versions) ? (versions as StockVersion[]) : [];
}

// The stock received moved each item's cloud version on; that is this computer's own change,
// not an edit made elsewhere, so the local rows follow it.
const recordPurchase: PushHandler = async ({ payload }) => {
  const args: Record<string, unknown> = {};
  for (const [parameter, source] of Object.entries(PURCHASE_PARAMETERS)) {
    args[parameter] = orNull(typeof source === 'string' ? payload[source] : source(payload));
  }
  const answer = await callFunction('record_supplier_purchase', args);
  for (const version of stockVersionsOf(answer)) {
    if (typeof version.id !== 'string') continue;
    await advanceLocalVersion(
      'stock_items',
      version.id,
      version.previous_version,
      version.record_version,
    );
  }
};

export const SUPPLIER_PUSH_HANDLERS: PushHandlers = {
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
  RECORD_PURCHASE: recordPurchase,
  RECORD_SUPPLIER_PAYMENT: ledgerCall('record_supplier_payment', {
    ...PLACE,
    p_supplier_id: 'supplierId',
    p_purchase_id: 'purchaseId',
    p_amount: 'amount',
    p_method: 'paymentMethod',
    p_payment_date: firstOf('paymentDate', 'client_created_at'),
    p_notes: 'notes',
    ...KEY,
    p_id: 'id',
  }),
};
