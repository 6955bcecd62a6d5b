// The dashboard's figure selectors over the shared business dataset: each loads (or takes the
// cached copy of) the business's dataset and computes its figures for the branch filter.

import { loadDataset } from '../../../data/dataset';
import type { DatasetRow } from '../../../data/dataset';
import {
  MOST_SOLD_LIMIT,
  RECENT_ACTIVITY_LIMIT,
  RECENT_SALES_LIMIT,
  dashboardStatsOf,
  mostSoldOf,
  recentActivityOf,
  recentSalesOf,
  todaySummaryOf,
  type ActivityFeedEntry,
  type DashboardStats,
  type MostSoldEntry,
  type TodaySummary,
} from './dashboard-selectors';

type Branch = string | null | undefined;

export async function selectDashboardStats(
  businessId: string,
  branchId?: Branch,
): Promise<DashboardStats> {
  return dashboardStatsOf(await loadDataset(businessId), branchId, new Date());
}

export async function selectTodaySummary(
  businessId: string,
  branchId?: Branch,
): Promise<TodaySummary> {
  return todaySummaryOf(await loadDataset(businessId), branchId, new Date());
}

export async function selectRecentActivity(
  businessId: string,
  limit: number = RECENT_ACTIVITY_LIMIT,
  branchId?: Branch,
): Promise<ActivityFeedEntry[]> {
  return recentActivityOf(await loadDataset(businessId), limit, branchId);
}

export async function selectRecentSales(
  businessId: string,
  limit: number = RECENT_SALES_LIMIT,
  branchId?: Branch,
): Promise<DatasetRow[]> {
  return recentSalesOf(await loadDataset(businessId), limit, branchId);
}

export async function selectMostSold(
  businessId: string,
  limit: number = MOST_SOLD_LIMIT,
  branchId?: Branch,
): Promise<MostSoldEntry[]> {
  return mostSoldOf(await loadDataset(businessId), limit, branchId);
}
