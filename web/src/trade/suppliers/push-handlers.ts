// How the supplier ledger's changes reach the cloud: one idempotent server function each, given
// the local row ids so that the cloud's rows and the local ones stay the same records.

import { firstOf, KEY, ledgerCall, PLACE } from '../../sync/queue/push-kit';
import type { PushHandlers } from '../../sync/queue/push-registry';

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
    p_id: 'id',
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
    p_id: 'id',
  }),
};
