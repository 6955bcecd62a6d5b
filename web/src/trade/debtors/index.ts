// The debtor ledger's operations side by side: the local variants (desktop mode, each write
// leaving a change in the sync queue) and the cloud variants (web mode, one idempotent cloud
// call per write), under the same names and with the same arguments and results.

import {
  createDebtorCloud,
  getCreditSaleTransactionsCloud,
  getDebtorLedgerCloud,
  getDebtorsCloud,
  recordCreditDebtCloud,
  recordDebtorPaymentCloud,
  writeOffDebtCloud,
} from './cloud-debtors';
import {
  createDebtorLocal,
  getCreditSaleTransactionsLocal,
  getDebtorLedgerLocal,
  getDebtorsLocal,
  recordCreditDebtLocal,
  recordDebtorPaymentLocal,
  writeOffDebtLocal,
} from './local-debtors';

export {
  DEBTOR_NAME_REQUIRED,
  DEBTOR_NOT_FOUND,
  INVALID_AMOUNTS,
  NO_BALANCE_TO_WRITE_OFF,
  PAYMENT_EXCEEDS_BALANCE,
  PAYMENT_METHODS,
  roundMoney,
  sumMoney,
  toCents,
  type Debtor,
  type DebtorLedger,
  type DebtorPayment,
  type DebtorStatus,
  type DebtorTransaction,
  type PaymentMethod,
} from './records';
export type { DateInput } from './values';

export const localDebtors = {
  getDebtors: getDebtorsLocal,
  getDebtorLedger: getDebtorLedgerLocal,
  getCreditSaleTransactions: getCreditSaleTransactionsLocal,
  createDebtor: createDebtorLocal,
  recordCreditDebt: recordCreditDebtLocal,
  recordDebtorPayment: recordDebtorPaymentLocal,
  writeOffDebt: writeOffDebtLocal,
};

export type DebtorOperations = typeof localDebtors;

// Typed as the local set, so a variant whose arguments or result drift apart fails to compile.
export const cloudDebtors: DebtorOperations = {
  getDebtors: getDebtorsCloud,
  getDebtorLedger: getDebtorLedgerCloud,
  getCreditSaleTransactions: getCreditSaleTransactionsCloud,
  createDebtor: createDebtorCloud,
  recordCreditDebt: recordCreditDebtCloud,
  recordDebtorPayment: recordDebtorPaymentCloud,
  writeOffDebt: writeOffDebtCloud,
};
