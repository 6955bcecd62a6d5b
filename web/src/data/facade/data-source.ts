// The data-source facade: every business operation a screen calls, sent to the local store in
// desktop mode and to the cloud store in web mode, decided afresh on every call.

import { isDesktopMode } from '../../host/bridge';
import { DATA_CHANGED_EVENT } from '../../platform/window-events';
import {
  cloudOrganisation,
  createBranch,
  deactivateBranch,
  listBusinesses,
  listUsers,
  localOrganisation,
  setUserStatus,
  updateBranch,
} from '../../admin/organisation';
import { cloudSalesHistory, localSalesHistory } from '../../reporting/sales-history/history-reads';
import { cloudCatalogue, localCatalogue } from '../../trade/catalogue';
import { cloudSales, localSales } from '../../trade/sales';
import { cloudSuppliers, localSuppliers } from '../../trade/suppliers';
import { cloudDebtors, localDebtors } from '../../trade/debtors';
import { ReadCache } from './read-cache';
import {
  cachedListRead,
  cachedWholeRead,
  cloudOnlyRead,
  cloudOnlyWrite,
  routedRead,
  routedWrite,
  type CachedList,
  type RoutingContext,
} from './routing';

export const WEB_SOURCE_LABEL = 'Supabase (web)';
export const DESKTOP_SOURCE_LABEL = 'local SQLite (korvani-local.db)';

// Cached list reads of web mode: prefix, time to live, and the limit a key assumes when the
// caller leaves it out.
export const CACHED_LISTS = {
  products: { prefix: 'products:', timeToLiveMs: 5000, defaultLimit: 200 },
  inventory: { prefix: 'inventory:', timeToLiveMs: 5000, defaultLimit: 200 },
  productSales: { prefix: 'product_sales:', timeToLiveMs: 4000, defaultLimit: 200 },
  sales: { prefix: 'sales:', timeToLiveMs: 4000, defaultLimit: 200 },
  activity: { prefix: 'activity:', timeToLiveMs: 3000, defaultLimit: 40 },
} as const satisfies Record<string, CachedList>;

const localVariants = {
  ...localOrganisation,
  ...localCatalogue,
  ...localSales,
  ...localSalesHistory,
  ...localSuppliers,
  ...localDebtors,
};

// Branch and staff administration and the store directory work on the cloud store in both
// modes: a branch or an account change must reach every device of the store at once.
const cloudOnlyOperations = {
  createBranch,
  updateBranch,
  deactivateBranch,
  listUsers,
  setUserStatus,
  listBusinesses,
};

export interface DataSourceVariants {
  local: typeof localVariants;
  cloud: typeof localVariants;
  cloudOnly: typeof cloudOnlyOperations;
}

export function createDataSource(context: RoutingContext, variants: DataSourceVariants) {
  const { local, cloud, cloudOnly } = variants;
  const branchWrite = { drop: ['branches:'], cloudEvent: true } as const;
  const noEffects = { localEvent: false, drop: [], cloudEvent: false } as const;
  const writeDropping = (...drop: string[]) => ({ localEvent: true, drop, cloudEvent: true });
  const productWrite = writeDropping('products:', 'activity:', 'dashboard:');
  const itemWrite = writeDropping('inventory:', 'activity:', 'dashboard:');
  const itemSale = writeDropping('inventory:', 'activity:', 'sales:', 'dashboard:');
  // A purchase receives stock, so the item lists go stale with the supplier ledger.
  const supplierWrite = { localEvent: false, drop: ['inventory:', 'dashboard:'], cloudEvent: true };
  const ledgerWrite = { localEvent: false, drop: ['debtors:', 'dashboard:'], cloudEvent: true };
  return {
    getProducts: cachedListRead(
      context,
      CACHED_LISTS.products,
      local.getProducts,
      cloud.getProducts,
    ),
    getAllProducts: cachedWholeRead(
      context,
      CACHED_LISTS.products,
      local.getAllProducts,
      cloud.getAllProducts,
    ),
    addProduct: routedWrite(context, productWrite, local.addProduct, cloud.addProduct),
    updateProduct: routedWrite(context, productWrite, local.updateProduct, cloud.updateProduct),
    deleteProduct: routedWrite(context, productWrite, local.deleteProduct, cloud.deleteProduct),
    recordProductSale: routedWrite(
      context,
      writeDropping('products:', 'activity:', 'product_sales:', 'dashboard:'),
      local.recordProductSale,
      cloud.recordProductSale,
    ),
    getStockItems: cachedListRead(
      context,
      CACHED_LISTS.inventory,
      local.getStockItems,
      cloud.getStockItems,
    ),
    getAllStockItems: cachedWholeRead(
      context,
      CACHED_LISTS.inventory,
      local.getAllStockItems,
      cloud.getAllStockItems,
    ),
    replaceStockItemUnits: routedWrite(
      context,
      writeDropping(
        'inventory:',
        'products:',
        'sales:',
        'product_sales:',
        'activity:',
        'dashboard:',
      ),
      local.replaceStockItemUnits,
      cloud.replaceStockItemUnits,
    ),
    addStockItem: routedWrite(context, itemWrite, local.addStockItem, cloud.addStockItem),
    updateStockItem: routedWrite(context, itemWrite, local.updateStockItem, cloud.updateStockItem),
    deleteStockItem: routedWrite(context, itemWrite, local.deleteStockItem, cloud.deleteStockItem),
    sellStockItem: routedWrite(context, itemSale, local.sellStockItem, cloud.sellStockItem),
    recordServiceSale: routedWrite(
      context,
      itemSale,
      local.recordServiceSale,
      cloud.recordServiceSale,
    ),
    // A cart touches both catalogues, the sales, the debtors and the activity log; the local
    // write's queued change announces itself.
    recordCartSale: routedWrite(
      context,
      {
        localEvent: false,
        drop: [
          'inventory:',
          'products:',
          'sales:',
          'product_sales:',
          'activity:',
          'debtors:',
          'dashboard:',
        ],
        cloudEvent: true,
      },
      local.recordCartSale,
      cloud.recordCartSale,
    ),
    getBusinesses: routedRead(context, local.getBusinesses, cloud.getBusinesses),
    getBusiness: routedRead(context, local.getBusiness, cloud.getBusiness),
    getBranches: routedRead(context, local.getBranches, cloud.getBranches),
    getAllBranches: routedRead(context, local.getAllBranches, cloud.getAllBranches),
    // The local write leaves a queued change, and the queue announces it itself.
    createBusiness: routedWrite(context, noEffects, local.createBusiness, cloud.createBusiness),
    updateBusiness: routedWrite(
      context,
      { localEvent: false, drop: ['businesses:', 'dashboard:'], cloudEvent: true },
      local.updateBusiness,
      cloud.updateBusiness,
    ),
    createBranch: cloudOnlyWrite(context, branchWrite, cloudOnly.createBranch),
    updateBranch: cloudOnlyWrite(context, branchWrite, cloudOnly.updateBranch),
    deactivateBranch: cloudOnlyWrite(context, branchWrite, cloudOnly.deactivateBranch),
    getUsers: routedRead(context, local.getUsers, cloud.getUsers),
    listUsers: cloudOnlyRead(cloudOnly.listUsers),
    // The staff screen reloads itself after a status change; nothing else shows accounts.
    setUserStatus: cloudOnlyWrite(
      context,
      { drop: [], cloudEvent: false },
      cloudOnly.setUserStatus,
    ),
    listBusinesses: cloudOnlyRead(cloudOnly.listBusinesses),
    getUserProfileByUid: routedRead(context, local.getUserProfileByUid, cloud.getUserProfileByUid),
    logActivity: routedWrite(
      context,
      { localEvent: true, drop: ['activity:'], cloudEvent: true },
      local.logActivity,
      cloud.logActivity,
    ),
    getActivityLogs: cachedListRead(
      context,
      CACHED_LISTS.activity,
      local.getActivityLogs,
      cloud.getActivityLogs,
    ),
    getProductSalesHistory: cachedListRead(
      context,
      CACHED_LISTS.productSales,
      local.getProductSalesHistory,
      cloud.getProductSalesHistory,
    ),
    getItemSalesHistory: cachedListRead(
      context,
      CACHED_LISTS.sales,
      local.getItemSalesHistory,
      cloud.getItemSalesHistory,
    ),
    getDebtors: routedRead(context, local.getDebtors, cloud.getDebtors),
    getDebtorLedger: routedRead(context, local.getDebtorLedger, cloud.getDebtorLedger),
    getCreditSaleTransactions: routedRead(
      context,
      local.getCreditSaleTransactions,
      cloud.getCreditSaleTransactions,
    ),
    // A local ledger write leaves a queued change, and the queue announces it itself.
    createDebtor: routedWrite(context, ledgerWrite, local.createDebtor, cloud.createDebtor),
    recordCreditDebt: routedWrite(
      context,
      ledgerWrite,
      local.recordCreditDebt,
      cloud.recordCreditDebt,
    ),
    recordDebtorPayment: routedWrite(
      context,
      ledgerWrite,
      local.recordDebtorPayment,
      cloud.recordDebtorPayment,
    ),
    writeOffDebt: routedWrite(context, ledgerWrite, local.writeOffDebt, cloud.writeOffDebt),
    getSuppliers: routedRead(context, local.getSuppliers, cloud.getSuppliers),
    getSupplierLedger: routedRead(context, local.getSupplierLedger, cloud.getSupplierLedger),
    // A local ledger write leaves a queued change, and the queue announces it itself.
    createSupplier: routedWrite(context, supplierWrite, local.createSupplier, cloud.createSupplier),
    recordPurchase: routedWrite(context, supplierWrite, local.recordPurchase, cloud.recordPurchase),
    recordSupplierPayment: routedWrite(
      context,
      supplierWrite,
      local.recordSupplierPayment,
      cloud.recordSupplierPayment,
    ),
  };
}

export type DataSource = ReturnType<typeof createDataSource>;

function windowEvents(): EventTarget | null {
  const candidate = (globalThis as { window?: unknown }).window;
  if (typeof candidate !== 'object' || candidate === null) return null;
  return typeof (candidate as Partial<EventTarget>).addEventListener === 'function'
    ? (candidate as EventTarget)
    : null;
}

export const readCache = new ReadCache();

/** Drops cached reads: all of them, or those under any of the given prefixes. */
export function invalidate(prefixes: readonly string[] = []): void {
  readCache.invalidate(prefixes);
}

export const dataSource: DataSource = createDataSource(
  { isDesktop: isDesktopMode, cache: readCache },
  {
    local: localVariants,
    cloud: {
      ...cloudOrganisation,
      ...cloudCatalogue,
      ...cloudSales,
      ...cloudSalesHistory,
      ...cloudSuppliers,
      ...cloudDebtors,
    },
    cloudOnly: cloudOnlyOperations,
  },
);

// Any announced change may have touched what the cache holds.
windowEvents()?.addEventListener(DATA_CHANGED_EVENT, () => invalidate());
console.info(`[data] source: ${isDesktopMode() ? DESKTOP_SOURCE_LABEL : WEB_SOURCE_LABEL}`);
