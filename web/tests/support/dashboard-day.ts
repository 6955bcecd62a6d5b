// One day at the counter of a store, recorded through the data-source facade (the local store
// in desktop mode, the cloud in web mode), and the dashboard figures it must lead to. The day
// starts from one batch product (10 strips of Amoxil at cost 300, low at 8, no branch) and one
// stock item (10 pieces of nails at cost 800, in branch A).
import { invalidateDataset } from '../../src/data/dataset';
import { dataSource } from '../../src/data/facade/data-source';
import {
  selectDashboardStats,
  selectMostSold,
  selectRecentActivity,
  selectRecentSales,
  selectTodaySummary,
} from '../../src/reporting/dashboard/screen/select-dashboard';

export const DAY_STORE = 'store-kato';
export const PRODUCT = 'product-amoxil';
export const ITEM = 'item-nails';
export const BRANCH_A = 'branch-a';
export const BRANCH_B = 'branch-b';
export const FUTURE = '2099-01-01T00:00:00.000Z';
export const STAFF = 'Amina Nakato';

export const DAY_PRODUCT = {
  id: PRODUCT,
  businessId: DAY_STORE,
  name: 'Amoxil 250mg',
  unitType: 'Strip',
  quantity: 10,
  expiryDate: FUTURE,
  purchasePrice: 300,
  sellingPrice: 500,
  lowStockThreshold: 8,
};

export const DAY_ITEM = {
  id: ITEM,
  businessId: DAY_STORE,
  branchId: BRANCH_A,
  name: 'Nails 2"',
  category: 'hardware',
  price: 1000,
  purchasePrice: 800,
  quantity: 10,
  unit: 'Piece',
};

/** Three strips of Amoxil, two pieces of nails in branch A, a delivery charge and a stock entry. */
export async function recordCounterDay(staffUid: string): Promise<void> {
  await dataSource.recordProductSale(DAY_STORE, PRODUCT, 'Musa', 3, STAFF, staffUid);
  await dataSource.sellStockItem(DAY_STORE, ITEM, 'Okot', 2, STAFF, staffUid, null, null, BRANCH_A);
  await dataSource.recordServiceSale(DAY_STORE, 'Delivery', 500, 'Okot', STAFF, staffUid);
  await dataSource.logActivity(DAY_STORE, 'added', 'Cement 50kg', STAFF, staffUid, {
    actionType: 'inventory_add',
    branchId: BRANCH_B,
  });
}

/** The five selectors' answers for the store, read afresh. */
export async function dashboardFigures(branch: string | null) {
  invalidateDataset(DAY_STORE);
  return {
    stats: await selectDashboardStats(DAY_STORE, branch),
    summary: await selectTodaySummary(DAY_STORE, branch),
    activity: await selectRecentActivity(DAY_STORE, 15, branch),
    recentSales: await selectRecentSales(DAY_STORE, 12, branch),
    mostSold: await selectMostSold(DAY_STORE, 8, branch),
  };
}

/** What the dashboard must show after the day: for the whole store and for branch B. */
export const DAY_FIGURES = [
  {
    branch: null,
    stats: {
      totalBatchProducts: 1,
      totalInventoryItems: 1,
      lowStock: [{ id: PRODUCT, name: 'Amoxil 250mg', quantity: 7, threshold: 8, kind: 'product' }],
      // 7 strips at 300 and 8 pieces at 800; the delivery's one-off item is gone.
      totalValue: 7 * 300 + 8 * 800,
    },
    summary: {
      totalItems: 2,
      totalServices: 0,
      itemsSoldToday: 5,
      servicesProvidedToday: 1,
      salesRevenueToday: 1500 + 2000 + 500,
      itemsAddedToday: 1,
      itemsAddedTodayBy: [STAFF],
      remainingStock: 15,
    },
    saleNames: ['Amoxil 250mg', 'Delivery', 'Nails 2"'],
    mostSold: [
      { name: 'Amoxil 250mg', count: 3 },
      { name: 'Nails 2"', count: 2 },
      { name: 'Delivery', count: 1 },
    ],
  },
  {
    branch: BRANCH_B,
    stats: {
      totalBatchProducts: 1,
      totalInventoryItems: 0,
      lowStock: [{ id: PRODUCT, name: 'Amoxil 250mg', quantity: 7, threshold: 8, kind: 'product' }],
      totalValue: 7 * 300,
    },
    summary: {
      totalItems: 1,
      totalServices: 0,
      itemsSoldToday: 3,
      servicesProvidedToday: 1,
      salesRevenueToday: 1500 + 500,
      itemsAddedToday: 1,
      itemsAddedTodayBy: [STAFF],
      remainingStock: 7,
    },
    saleNames: ['Amoxil 250mg', 'Delivery'],
    mostSold: [
      { name: 'Amoxil 250mg', count: 3 },
      { name: 'Delivery', count: 1 },
    ],
  },
] as const;
