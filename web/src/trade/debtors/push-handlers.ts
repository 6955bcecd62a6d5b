// How the debtor ledger's changes reach the cloud: one idempotent server function each. The
// local row's id travels along, so the cloud keeps the row under the id this computer gave it.

import { firstOf, KEY, ledgerCall, PLACE } from '../../platform/queue/push-kit';
import type { PushHandlers } from '../../platform/queue/push-registry';

export const DEBTOR_PUSH_HANDLERS: PushHandlers = {
  CREATE_DEBTOR: ledgerCall('create_debtor_account', {
    ...PLACE,
    p_name: 'name',
    p_phone: 'phone',
    p_email: 'email',
    p_address: 'address',
    p_credit_limit: (p) => p.creditLimit ?? 0,
    p_notes: 'notes',
    ...KEY,
    p_id: 'id',
  }),
  RECORD_CREDIT_DEBT: ledgerCall('record_credit_debt', {
    ...PLACE,
    p_debtor_id: 'debtorId',
    p_sale_id: 'saleId',
    p_total: 'total',
    p_paid: 'paid',
    p_due_date: 'dueDate',
    p_notes: 'notes',
    ...KEY,
    p_id: 'id',
  }),
  RECORD_DEBTOR_PAYMENT: ledgerCall('record_debtor_payment', {
    ...PLACE,
    p_debtor_id: 'debtorId',
    p_amount: 'amount',
    p_method: 'paymentMethod',
    p_payment_date: firstOf('paymentDate', 'client_created_at'),
    p_notes: 'notes',
    ...KEY,
    p_id: 'id',
  }),
  WRITE_OFF_DEBT: ledgerCall('write_off_debtor_balance', {
    ...PLACE,
    p_debtor_id: 'debtorId',
    p_notes: (p) => p.notes ?? '',
    ...KEY,
    p_id: 'id',
  }),
};
