// The records the sale screen works from: stock items, products and the store record, read on
// opening and again whenever the sale tables change; and the branch's debtors.

import { useCallback, useEffect, useState } from 'react';
import {
  dataSource,
  type Business,
  type Product,
  type StockItem,
  type Debtor,
} from '../../../data/facade';
import { useLiveRefresh } from '../../../data/live-refresh';

const WATCHED_TABLES = ['products', 'stock_items', 'product_sales', 'item_sales', 'activity_logs'];

function inBranch(row: { branchId: string | null }, branchId: string | null): boolean {
  return branchId === null || row.branchId === null || row.branchId === branchId;
}

export interface SaleData {
  items: StockItem[];
  products: Product[];
  business: Business | null;
  debtors: Debtor[];
  reloadDebtors: () => Promise<void>;
}

export function useSaleData(
  businessId: string | null,
  filterBranchId: string | null,
  area: 'sales' | 'dispensing',
): SaleData {
  const [items, setItems] = useState<StockItem[]>([]);
  const [products, setProducts] = useState<Product[]>([]);
  const [business, setBusiness] = useState<Business | null>(null);
  const [debtors, setDebtors] = useState<Debtor[]>([]);

  const refresh = useCallback(async () => {
    if (!businessId) return;
    // A list that cannot be read keeps what the screen already shows.
    const ignore = (error: unknown) => {
      console.warn(`[${area}] list read failed:`, error);
      return null;
    };
    try {
      const [nextProducts, nextItems, nextBusiness] = await Promise.all([
        dataSource.getAllProducts(businessId).catch(ignore),
        dataSource.getAllStockItems(businessId).catch(ignore),
        dataSource.getBusiness(businessId),
      ]);
      if (nextProducts) setProducts(nextProducts.filter((row) => inBranch(row, filterBranchId)));
      if (nextItems) setItems(nextItems.filter((row) => inBranch(row, filterBranchId)));
      setBusiness(nextBusiness);
    } catch (error) {
      console.warn(`[${area}] Background refresh failed.`, error);
    }
  }, [area, businessId, filterBranchId]);

  const reloadDebtors = useCallback(async () => {
    if (!businessId || area !== 'sales') return;
    try {
      setDebtors(await dataSource.getDebtors(businessId, filterBranchId));
    } catch (error) {
      console.warn('[sales] debtors not read:', error);
    }
  }, [area, businessId, filterBranchId]);

  useEffect(() => {
    const first = () => {
      void refresh();
      void reloadDebtors();
    };
    first();
  }, [refresh, reloadDebtors]);

  useLiveRefresh({ businessId, tables: WATCHED_TABLES, refresh });

  return { items, products, business, debtors, reloadDebtors };
}
