// The shared business dataset: one cache for the page, fed through the data-source facade,
// and the list selectors screens call.

import { dataSource } from '../facade/data-source';
import {
  DatasetCache,
  followDataChanges,
  type BusinessDataset,
  type DatasetRow,
} from './dataset-cache';
import { activityLogsOf, itemSalesOf, productSalesOf, productsOf, stockItemsOf } from './selectors';

export type { BusinessDataset, DatasetRow } from './dataset-cache';
export { inBranch } from './selectors';

const datasetCache = new DatasetCache(
  dataSource as unknown as ConstructorParameters<typeof DatasetCache>[0],
);
followDataChanges(datasetCache);

export function loadDataset(businessId: string): Promise<BusinessDataset> {
  return datasetCache.load(businessId);
}

export function invalidateDataset(businessId?: string): void {
  datasetCache.invalidate(businessId);
}

type Branch = string | null | undefined;

export async function selectProducts(businessId: string, branchId?: Branch): Promise<DatasetRow[]> {
  return productsOf(await loadDataset(businessId), branchId);
}

export async function selectStockItems(
  businessId: string,
  branchId?: Branch,
): Promise<DatasetRow[]> {
  return stockItemsOf(await loadDataset(businessId), branchId);
}

export async function selectProductSales(
  businessId: string,
  limit?: number,
  branchId?: Branch,
): Promise<DatasetRow[]> {
  return productSalesOf(await loadDataset(businessId), limit, branchId);
}

export async function selectItemSales(
  businessId: string,
  limit?: number,
  branchId?: Branch,
): Promise<DatasetRow[]> {
  return itemSalesOf(await loadDataset(businessId), limit, branchId);
}

export async function selectActivityLogs(
  businessId: string,
  limit?: number,
  branchId?: Branch,
): Promise<DatasetRow[]> {
  return activityLogsOf(await loadDataset(businessId), limit, branchId);
}
