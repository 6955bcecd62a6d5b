// Hands every domain's push handlers to the sync engine's registry, when the entry module (or a
// test) asks: only then can the engine replay those domains' queued changes. The registry
// refuses a change type that two domains both claim.

import { ORGANISATION_PUSH_HANDLERS } from '../../admin/organisation/push-handlers';
import { registerPushHandlers } from '../../platform/queue/push-registry';
import { CATALOGUE_PUSH_HANDLERS } from '../../trade/catalogue/push-handlers';
import { DEBTOR_PUSH_HANDLERS } from '../../trade/debtors/push-handlers';
import { SALES_PUSH_HANDLERS } from '../../trade/sales/push-handlers';
import { STOCK_COUNT_PUSH_HANDLERS } from '../../trade/stock-counts/push-handlers';
import { SUPPLIER_PUSH_HANDLERS } from '../../trade/suppliers/push-handlers';

/** Every domain's push handlers, in the order the registry receives them. */
export const DOMAIN_PUSH_HANDLERS = [
  ORGANISATION_PUSH_HANDLERS,
  CATALOGUE_PUSH_HANDLERS,
  SALES_PUSH_HANDLERS,
  STOCK_COUNT_PUSH_HANDLERS,
  DEBTOR_PUSH_HANDLERS,
  SUPPLIER_PUSH_HANDLERS,
] as const;

let registered = false;

/**
 * Hands the domains' push handlers to the registry; the entry module calls it once before the
 * page starts, and a later call does nothing.
 */
export function registerDomainPushHandlers(): void {
  if (registered) return;
  registered = true;
  for (const handlers of DOMAIN_PUSH_HANDLERS) registerPushHandlers(handlers);
}
