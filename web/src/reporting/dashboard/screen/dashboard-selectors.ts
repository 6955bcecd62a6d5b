// The dashboard's five figure selectors as pure functions of one business dataset, a branch
// filter and the current instant. The landing screen runs all five after every change on a
// dataset of a few thousand rows, so each is one pass over the lists it reads, keeps dataset
// order instead of sorting, and reads a timestamp's calendar day from its text where the text
// is in the ISO form the stores write.

import { activityDescription } from '../../../data/facade';
import type { BusinessDataset, DatasetRow } from '../../../data/dataset';

type Branch = string | null | undefined;

export const CRITICAL_HORIZON_MS = 2_592_000_000;
export const RECENT_ACTIVITY_LIMIT = 15;
export const RECENT_SALES_LIMIT = 12;
export const MOST_SOLD_LIMIT = 8;

export interface NamedStock {
  id: string;
  name: string;
}

export interface ExpiringStock extends NamedStock {
  expiryDate: string;
}

export interface LowStockEntry extends NamedStock {
  quantity: number;
  threshold: number;
  kind: 'product' | 'item';
}

export interface DashboardStats {
  totalBatchProducts: number;
  totalInventoryItems: number;
  expired: NamedStock[];
  critical: ExpiringStock[];
  lowStock: LowStockEntry[];
  totalValue: number;
  pendingConflictsCount: number;
}

export interface TodaySummary {
  totalItems: number;
  totalServices: number;
  itemsSoldToday: number;
  servicesProvidedToday: number;
  salesRevenueToday: number;
  itemsAddedToday: number;
  itemsAddedTodayBy: string[];
  remainingStock: number;
}

export type ActivityKind =
  | 'inventory_add'
  | 'inventory_update'
  | 'inventory_delete'
  | 'sale_drug'
  | 'sale_item'
  | 'sale_service';

export interface ActivityFeedEntry {
  id: string;
  kind: ActivityKind;
  description: string;
  performedBy: string;
  timestamp: string;
  /** The entry's item, whose initials stand in when the performer is blank. */
  itemName: string;
}

export interface MostSoldEntry {
  name: string;
  count: number;
}

// ---------------------------------------------------------------------------------------------
// Field reading

function text(value: unknown): string {
  return typeof value === 'string' ? value : typeof value === 'number' ? String(value) : '';
}

function numberOr(value: unknown, fallback: number): number {
  if (typeof value === 'number') return Number.isFinite(value) ? value : fallback;
  if (typeof value === 'string' && value.trim() !== '') {
    const parsed = Number(value);
    return Number.isFinite(parsed) ? parsed : fallback;
  }
  return fallback;
}

function present(value: unknown): boolean {
  return value !== null && value !== undefined && value !== '';
}

function live(row: DatasetRow): boolean {
  return !present(row.deletedAt);
}

function inBranch(row: DatasetRow, branchId: Branch): boolean {
  if (!branchId) return true;
  const rowBranch = row.branchId;
  return rowBranch === null || rowBranch === undefined || rowBranch === branchId;
}

function soldQuantity(sale: DatasetRow): number {
  const sold = sale.soldQuantity;
  return numberOr(sold === null || sold === undefined ? sale.quantity : sold, 0);
}

// ---------------------------------------------------------------------------------------------
// Time

/** Milliseconds of an ISO timestamp, NaN when it is missing or unreadable. */
function instantOf(value: unknown): number {
  return typeof value === 'string' && value !== '' ? Date.parse(value) : Number.NaN;
}

// UTC text "YYYY-MM-DDTHH:MM:SS" followed by fractions and "Z" or "+00:00" orders as text the way
// its instants do down to the second, so it can be set against a whole-second bound without
// being parsed. Such a bound is the instant's first 19 characters of ISO text (its second key).
const SECOND_KEY_LENGTH = 19;

function secondKey(at: number): string {
  // Copied character by character: the engine keeps a slice as a view into the longer text,
  // and comparing against such a view is several times slower than against plain text.
  return [...new Date(at).toISOString().slice(0, SECOND_KEY_LENGTH)].join('');
}

function isUtcSecondText(value: string): boolean {
  const length = value.length;
  if (length < 20) return false;
  if (
    value.charCodeAt(4) !== 45 /* - */ ||
    value.charCodeAt(7) !== 45 ||
    value.charCodeAt(10) !== 84 /* T */ ||
    value.charCodeAt(13) !== 58 /* : */ ||
    value.charCodeAt(16) !== 58
  ) {
    return false;
  }
  return value.charCodeAt(length - 1) === 90 /* Z */ || value.endsWith('+00:00');
}

/**
 * Answers "is this timestamp within the local calendar day of `now`?". The day's bounds are
 * whole seconds, so UTC text is compared as text; any other text is parsed.
 */
export function localDayTest(now: Date): (value: unknown) => boolean {
  const start = new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime();
  const end = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1).getTime();
  const startKey = secondKey(start);
  const endKey = secondKey(end);
  return (value) => {
    if (typeof value !== 'string' || value === '') return false;
    // A longer text with the same first 19 characters is later than the bound, as its instant is.
    if (isUtcSecondText(value)) return value >= startKey && value < endKey;
    const at = Date.parse(value);
    return at >= start && at < end;
  };
}

/**
 * Whether the timestamp `value` is at or before the instant `at` whose second key is `key`:
 * true, false, or null when unreadable. Text settles it unless it falls in the same second.
 */
function atOrBefore(value: unknown, at: number, key: string): boolean | null {
  if (typeof value !== 'string' || value === '') return null;
  if (isUtcSecondText(value) && !value.startsWith(key)) return value < key;
  const parsed = Date.parse(value);
  return Number.isNaN(parsed) ? null : parsed <= at;
}

// ---------------------------------------------------------------------------------------------
// Dashboard stats

function isServiceCategory(row: DatasetRow): boolean {
  const category = row.category;
  // Most categories differ in length; only seven letters are lower-cased and compared.
  return (
    typeof category === 'string' && category.length === 7 && category.toLowerCase() === 'service'
  );
}

function lowStockOf(row: DatasetRow, kind: LowStockEntry['kind']): LowStockEntry | null {
  if (row.lowStockThreshold === null || row.lowStockThreshold === undefined) return null;
  const threshold = numberOr(row.lowStockThreshold, Number.NaN);
  if (Number.isNaN(threshold)) return null;
  const quantity = numberOr(row.quantity, 0);
  if (quantity > threshold) return null;
  return { id: text(row.id), name: text(row.name), quantity, threshold, kind };
}

interface ExpiryBounds {
  now: number;
  nowKey: string;
  horizon: number;
  horizonKey: string;
}

function expiryBounds(now: number): ExpiryBounds {
  const horizon = now + CRITICAL_HORIZON_MS;
  return { now, nowKey: secondKey(now), horizon, horizonKey: secondKey(horizon) };
}

function classifyExpiry(row: DatasetRow, bounds: ExpiryBounds, stats: DashboardStats): void {
  const expiry = row.expiryDate;
  const expired = atOrBefore(expiry, bounds.now, bounds.nowKey);
  if (expired === null) return;
  if (expired) stats.expired.push({ id: text(row.id), name: text(row.name) });
  else if (atOrBefore(expiry, bounds.horizon, bounds.horizonKey)) {
    stats.critical.push({ id: text(row.id), name: text(row.name), expiryDate: text(expiry) });
  }
}

export function dashboardStatsOf(
  dataset: BusinessDataset,
  branchId: Branch,
  now: Date,
): DashboardStats {
  const bounds = expiryBounds(now.getTime());
  const stats: DashboardStats = {
    totalBatchProducts: 0,
    totalInventoryItems: 0,
    expired: [],
    critical: [],
    lowStock: [],
    totalValue: 0,
    pendingConflictsCount: 0,
  };
  const productLow: LowStockEntry[] = [];
  for (const product of dataset.products) {
    if (!live(product) || !inBranch(product, branchId)) continue;
    stats.totalBatchProducts += 1;
    if (product.conflictStatus === 'pending_review') stats.pendingConflictsCount += 1;
    stats.totalValue += numberOr(product.quantity, 0) * numberOr(product.purchasePrice, 0);
    classifyExpiry(product, bounds, stats);
    const low = lowStockOf(product, 'product');
    if (low) productLow.push(low);
  }
  const itemLow: LowStockEntry[] = [];
  for (const item of dataset.items) {
    if (!live(item) || !inBranch(item, branchId) || isServiceCategory(item)) continue;
    stats.totalInventoryItems += 1;
    if (item.conflictStatus === 'pending_review') stats.pendingConflictsCount += 1;
    const cost = present(item.purchasePrice) ? item.purchasePrice : item.price;
    stats.totalValue += numberOr(item.quantity, 0) * numberOr(cost, 0);
    classifyExpiry(item, bounds, stats);
    const low = lowStockOf(item, 'item');
    if (low) itemLow.push(low);
  }
  stats.lowStock = [...productLow, ...itemLow];
  return stats;
}

// ---------------------------------------------------------------------------------------------
// Today summary

const ADDITION_TYPES: ReadonlySet<string> = new Set([
  'item_create',
  'product_create',
  'create_item',
  'create_product',
  'inventory_add',
  'add_stock_item',
  'add_product',
]);

/** Whether an activity entry records stock being added (and not a sale described as one). */
export function isAddition(entry: DatasetRow): boolean {
  const type = text(entry.actionType);
  const act = text(entry.action);
  const description = text(entry.description).toLowerCase();
  if (type === 'sale_create' || description.startsWith('recorded ')) return false;
  return ADDITION_TYPES.has(type) || (act === 'added' && type === '');
}

export function todaySummaryOf(
  dataset: BusinessDataset,
  branchId: Branch,
  now: Date,
): TodaySummary {
  const isToday = localDayTest(now);
  const summary: TodaySummary = {
    totalItems: 0,
    totalServices: 0,
    itemsSoldToday: 0,
    servicesProvidedToday: 0,
    salesRevenueToday: 0,
    itemsAddedToday: 0,
    itemsAddedTodayBy: [],
    remainingStock: 0,
  };
  for (const product of dataset.products) {
    if (!live(product) || !inBranch(product, branchId)) continue;
    summary.totalItems += 1;
    summary.remainingStock += numberOr(product.quantity, 0);
  }
  for (const item of dataset.items) {
    if (!live(item) || !inBranch(item, branchId)) continue;
    if (item.category === 'service') {
      summary.totalServices += 1;
    } else {
      summary.totalItems += 1;
      summary.remainingStock += numberOr(item.quantity, 0);
    }
  }
  for (const sale of dataset.product_sales) {
    if (!live(sale) || !inBranch(sale, branchId) || !isToday(sale.timestamp)) continue;
    summary.itemsSoldToday += soldQuantity(sale);
    summary.salesRevenueToday += numberOr(sale.totalAmount, 0);
  }
  for (const sale of dataset.sales) {
    if (!live(sale) || !inBranch(sale, branchId) || !isToday(sale.timestamp)) continue;
    if (isServiceCategory(sale)) summary.servicesProvidedToday += soldQuantity(sale);
    else summary.itemsSoldToday += soldQuantity(sale);
    summary.salesRevenueToday += numberOr(sale.totalAmount, 0);
  }
  const names = new Set<string>();
  for (const entry of dataset.logs) {
    if (!inBranch(entry, branchId) || !isToday(entry.timestamp) || !isAddition(entry)) continue;
    summary.itemsAddedToday += 1;
    const name = text(entry.performedBy).trim();
    if (name !== '') names.add(name);
  }
  summary.itemsAddedTodayBy = [...names].sort((a, b) => a.localeCompare(b));
  return summary;
}

// ---------------------------------------------------------------------------------------------
// Recent activity

const KIND_BY_TYPE: ReadonlyMap<string, ActivityKind | 'sale'> = new Map([
  ...(['product_sale', 'record_product_sale', 'sale_drug'] as const).map(
    (type) => [type, 'sale_drug'] as const,
  ),
  ...(['service_sale', 'record_service_sale', 'sale_service'] as const).map(
    (type) => [type, 'sale_service'] as const,
  ),
  ...(['sale_item', 'sale_create', 'sell_stock_item'] as const).map(
    (type) => [type, 'sale'] as const,
  ),
  ...(
    ['inventory_add', 'item_create', 'product_create', 'add_stock_item', 'add_product'] as const
  ).map((type) => [type, 'inventory_add'] as const),
  ...(
    [
      'inventory_update',
      'stock_adjustment',
      'item_update',
      'product_update',
      'update_stock_item',
      'update_product',
    ] as const
  ).map((type) => [type, 'inventory_update'] as const),
  ...(
    [
      'inventory_delete',
      'item_delete',
      'product_delete',
      'delete_stock_item',
      'delete_product',
    ] as const
  ).map((type) => [type, 'inventory_delete'] as const),
]);

function isSaleText(lowered: string): boolean {
  return (
    lowered.startsWith('recorded ') || lowered.startsWith('sold ') || lowered.startsWith('service:')
  );
}

/** The feed kind of an activity entry, or null for entries the feed leaves out. */
export function activityKindOf(entry: DatasetRow): ActivityKind | null {
  const type = text(entry.actionType).toLowerCase();
  const act = text(entry.action).toLowerCase();
  const lowered = (text(entry.description) || text(entry.itemName)).toLowerCase();
  const byType = KIND_BY_TYPE.get(type);
  if (byType === 'sale_drug' || byType === 'sale_service') return byType;
  if (byType === 'sale' || isSaleText(lowered)) {
    return lowered.includes('service') ? 'sale_service' : 'sale_item';
  }
  if (byType !== undefined) return byType;
  if (type !== '') return null;
  if (act === 'added' && (lowered.startsWith('added ') || lowered.startsWith('created '))) {
    return 'inventory_add';
  }
  if (act === 'edited' || act === 'updated' || lowered.startsWith('updated ')) {
    return 'inventory_update';
  }
  if (act === 'deleted' || lowered.startsWith('deleted ')) return 'inventory_delete';
  return null;
}

function feedEntryOf(entry: DatasetRow, kind: ActivityKind): ActivityFeedEntry {
  const ownText = text(entry.description) || text(entry.itemName);
  return {
    id: text(entry.id) || `${text(entry.timestamp)}-${ownText}`,
    kind,
    description: activityDescription({
      actionType: entry.actionType,
      action: entry.action,
      itemName: entry.itemName,
      description: ownText,
    }),
    performedBy: text(entry.performedBy) || '-',
    timestamp: text(entry.timestamp),
    itemName: text(entry.itemName),
  };
}

export function recentActivityOf(
  dataset: BusinessDataset,
  limit: number = RECENT_ACTIVITY_LIMIT,
  branchId?: Branch,
): ActivityFeedEntry[] {
  const feed: ActivityFeedEntry[] = [];
  for (const entry of dataset.logs) {
    if (feed.length >= limit) break;
    if (!inBranch(entry, branchId)) continue;
    const kind = activityKindOf(entry);
    if (kind !== null) feed.push(feedEntryOf(entry, kind));
  }
  return feed;
}

// ---------------------------------------------------------------------------------------------
// Recent sales and most sold

function firstLive(rows: DatasetRow[], limit: number, branchId: Branch): DatasetRow[] {
  const kept: DatasetRow[] = [];
  for (const row of rows) {
    if (kept.length >= limit) break;
    if (live(row) && inBranch(row, branchId)) kept.push(row);
  }
  return kept;
}

function timeOrZero(row: DatasetRow): number {
  const at = instantOf(row.timestamp);
  return Number.isNaN(at) ? 0 : at;
}

export function recentSalesOf(
  dataset: BusinessDataset,
  limit: number = RECENT_SALES_LIMIT,
  branchId?: Branch,
): DatasetRow[] {
  // Each time is read once, not at every comparison of the sort.
  return [
    ...firstLive(dataset.product_sales, limit, branchId),
    ...firstLive(dataset.sales, limit, branchId),
  ]
    .map((row) => ({ row, at: timeOrZero(row) }))
    .sort((a, b) => b.at - a.at)
    .slice(0, limit)
    .map(({ row }) => row);
}

/** The name a sale is counted under: the product's or the item's. */
export function saleName(sale: DatasetRow): string {
  return text(sale.productName) || text(sale.itemName);
}

export function mostSoldOf(
  dataset: BusinessDataset,
  limit: number = MOST_SOLD_LIMIT,
  branchId?: Branch,
): MostSoldEntry[] {
  // One look-up per sale: the entry is created once and then counted up in place.
  const counts = new Map<string, MostSoldEntry>();
  const add = (name: unknown, sale: DatasetRow) => {
    const key = typeof name === 'string' ? name : text(name);
    let entry = counts.get(key);
    if (entry === undefined) {
      entry = { name: key, count: 0 };
      counts.set(key, entry);
    }
    entry.count += soldQuantity(sale);
  };
  for (const sale of dataset.product_sales) {
    if (live(sale) && inBranch(sale, branchId)) add(sale.productName, sale);
  }
  for (const sale of dataset.sales) {
    if (live(sale) && inBranch(sale, branchId)) add(sale.itemName, sale);
  }
  return [...counts.values()].sort((a, b) => b.count - a.count).slice(0, limit);
}
