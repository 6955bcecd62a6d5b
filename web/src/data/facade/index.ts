// What screens import for business data: the facade's operations, the cache invalidation,
// the live loader, the standard unit names and the domains' records and pure rules.

import { dataSource } from './data-source';

export { dataSource, invalidate } from './data-source';
export { isDesktopMode } from '../../host/bridge';
export type { DataSource } from './data-source';
export {
  BRANCH_NOT_FOUND,
  MAIN_BRANCH_STAYS,
  USER_PAGE_SIZE,
  BUSINESS_PAGE_SIZE,
  branchCodeFor,
  isMainBranchCode,
} from '../../admin/organisation';
export type {
  Branch,
  BranchChanges,
  Business,
  BusinessListFilter,
  BusinessListPage,
  NewBranchFields,
  UserListFilter,
  UserListPage,
  UserProfile,
} from '../../admin/organisation';
export { LiveLoader, LOAD_FAILED_MESSAGE } from './live-loader';
export type { LiveLoaderState } from './live-loader';
export { useLiveLoader } from './use-live-loader';
export { STANDARD_UNIT_NAMES } from '../../trade/units/standard-names';
export * from './domain-records';

export const {
  getProducts,
  getAllProducts,
  addProduct,
  updateProduct,
  deleteProduct,
  recordProductSale,
  getStockItems,
  getAllStockItems,
  replaceStockItemUnits,
  addStockItem,
  updateStockItem,
  deleteStockItem,
  sellStockItem,
  recordServiceSale,
  getBusinesses,
  getBusiness,
  getBranches,
  getAllBranches,
  createBusiness,
  updateBusiness,
  createBranch,
  updateBranch,
  deactivateBranch,
  getUsers,
  listUsers,
  setUserStatus,
  listBusinesses,
  getUserProfileByUid,
  logActivity,
  getActivityLogs,
  getProductSalesHistory,
  getItemSalesHistory,
  getDebtors,
  getDebtorLedger,
  getCreditSaleTransactions,
  createDebtor,
  recordCreditDebt,
  recordDebtorPayment,
  writeOffDebt,
} = dataSource;
