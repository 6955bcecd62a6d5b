// Hands every domain's push handlers to the sync engine's registry. Importing this module is
// what lets the engine replay those domains' queued changes; the registry refuses a change
// type that two domains both claim.

import { ORGANISATION_PUSH_HANDLERS } from '../../admin/organisation/push-handlers';
import { registerPushHandlers } from '../../platform/queue/push-registry';
import { CATALOGUE_PUSH_HANDLERS } from '../../trade/catalogue/push-handlers';
import { DEBTOR_PUSH_HANDLERS } from '../../trade/debtors/push-handlers';
import { SALES_PUSH_HANDLERS } from '../../trade/sales/push-handlers';
import { STOCK_COUNT_PUSH_HANDLERS } from '../../trade/stock-counts/push-handlers';
import { SUPPLIER_PUSH_HANDLERS } from '../../trade/suppliers/push-handlers';

for (const handlers of [
  ORGANISATION_PUSH_HANDLERS,
  CATALOGUE_PUSH_HANDLERS,
  SALES_PUSH_HANDLERS,
  STOCK_COUNT_PUSH_HANDLERS,
  DEBTOR_PUSH_HANDLERS,
  SUPPLIER_PUSH_HANDLERS,
]) {
  registerPushHandlers(handlers);
}
