// The supplier ledger's operations side by side: the local variants (desktop mode, each write one
// batch with its queued change) and the cloud variants (web mode, one idempotent cloud call each),
// under the same names and with the same arguments and results.

import {
  createSupplierCloud,
  getSupplierLedgerCloud,
  getSuppliersCloud,
  recordPurchaseCloud,
  recordSupplierPaymentCloud,
} from './cloud-suppliers';
import {
  createSupplierLocal,
  getSupplierLedgerLocal,
  getSuppliersLocal,
  recordPurchaseLocal,
  recordSupplierPaymentLocal,
} from './local-suppliers';

export type {
  NewPurchase,
  NewSupplier,
  NewSupplierPayment,
  PaymentMethod,
  PurchaseLineInput,
  PurchaseRecord,
  Supplier,
  SupplierLedger,
  SupplierPayment,
} from './records';
export {
  INVALID_PURCHASE_AMOUNTS,
  ITEM_OUTSIDE_BUSINESS,
  PAYMENT_EXCEEDS_BALANCE,
  PAYMENT_METHODS,
  SUPPLIER_NAME_REQUIRED,
  SUPPLIER_NOT_FOUND,
} from './records';
export { purchaseUnitName, receivePurchaseLine } from './ledger-rules';

export const localSuppliers = {
  getSuppliers: getSuppliersLocal,
  getSupplierLedger: getSupplierLedgerLocal,
  createSupplier: createSupplierLocal,
  recordPurchase: recordPurchaseLocal,
  recordSupplierPayment: recordSupplierPaymentLocal,
};

export type SupplierOperations = typeof localSuppliers;

// Typed as the local set, so a variant whose arguments or result drift apart fails to compile.
export const cloudSuppliers: SupplierOperations = {
  getSuppliers: getSuppliersCloud,
  getSupplierLedger: getSupplierLedgerCloud,
  createSupplier: createSupplierCloud,
  recordPurchase: recordPurchaseCloud,
  recordSupplierPayment: recordSupplierPaymentCloud,
};
