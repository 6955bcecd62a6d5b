// What the dashboard derives from its figures for display: role sets, cards, titles, the risk
// ratio, the recent-sales summary, the 7-day trend and its bars, avatar initials, quick actions
// and the store directory search. Pure functions; the screen only renders their answers.

import { mayOpenRoute } from '../../../identity/auth';
import type { BusinessTypeKey, BusinessTypeProfile } from '../../../platform/business-types';
import { localDayKey, localDayShift } from '../../../platform/local-day';
import type { DatasetRow } from '../../../data/dataset';
import type { DashboardStats, TodaySummary } from './dashboard-selectors';

// ---------------------------------------------------------------------------------------------
// Roles

const STORE_ADMINS = ['business_owner', 'store_manager'];
const MANAGERS = [...STORE_ADMINS, 'branch_manager'];
const SELLERS = [...MANAGERS, 'cashier', 'salesperson'];
const STOCK_ROLES = [...MANAGERS, 'stock_manager', 'salesperson'];

export type RoleSet = 'storeAdmins' | 'managers' | 'sellers' | 'stockRoles';

const ROLE_SETS: Readonly<Record<RoleSet, readonly string[]>> = {
  storeAdmins: STORE_ADMINS,
  managers: MANAGERS,
  sellers: SELLERS,
  stockRoles: STOCK_ROLES,
};

export function inRoleSet(role: string | null | undefined, set: RoleSet): boolean {
  return typeof role === 'string' && ROLE_SETS[set].includes(role);
}

const ROLE_LABELS: Readonly<Record<string, string>> = {
  master_admin: 'System Admin',
  business_owner: 'Business Owner',
  store_manager: 'Store Manager',
  branch_manager: 'Branch Manager',
  stock_manager: 'Stock Manager',
  cashier: 'Cashier',
  salesperson: 'Salesperson',
  viewer: 'Viewer',
};

export function dashboardRoleLabel(role: string | null | undefined): string {
  return (role && ROLE_LABELS[role]) || 'Staff';
}

const TITLES: Readonly<Record<string, readonly [string, string]>> = {
  business_owner: ['Business Dashboard', 'Sales, stock, staff activity, and business health.'],
  store_manager: ['Business Dashboard', 'Sales, stock, staff activity, and business health.'],
  branch_manager: ['Branch Dashboard', 'Your branch sales, stock, activity, and daily work.'],
  stock_manager: ['Inventory Dashboard', 'Stock levels, low-stock alerts, and inventory actions.'],
  cashier: ['Cashier Dashboard', 'Record sales, receipts, and recent transactions.'],
  salesperson: ['Sales Dashboard', "Today's sales, quick sale actions, and stock availability."],
  viewer: ['Dashboard', 'Allowed summaries for your assigned business.'],
};

export function dashboardTitle(
  role: string | null | undefined,
  branchFilter: string | null | undefined,
  businessName: string | null | undefined,
): { title: string; subtitle: string } {
  const [title, lead] = (role && TITLES[role]) || ['Dashboard', 'Overview for your store.'];
  const tail = branchFilter
    ? 'Filtered to your active branch.'
    : `Overview for ${businessName || 'your store'}.`;
  return { title, subtitle: `${lead} ${tail}` };
}

// ---------------------------------------------------------------------------------------------
// Key-figure cards

export interface KeyCard {
  label: string;
  value: string;
  hint: string;
}

export interface CardInputs {
  role: string | null | undefined;
  stats: DashboardStats;
  summary: TodaySummary;
  recentSalesCount: number;
  activityCount: number;
  branchFilter: string | null | undefined;
  profile: BusinessTypeProfile;
  money: (amount: number) => string;
}

export interface StockTotals {
  total: number;
  low: number;
  out: number;
  hasBatchProducts: boolean;
}

export function stockTotals(stats: DashboardStats): StockTotals {
  return {
    total: stats.totalBatchProducts + stats.totalInventoryItems,
    low: stats.lowStock.length,
    out: stats.lowStock.filter((entry) => entry.quantity <= 0).length,
    hasBatchProducts: stats.totalBatchProducts > 0,
  };
}

function card(label: string, value: string | number, hint: string): KeyCard {
  return { label, value: String(value), hint };
}

export function keyCards(inputs: CardInputs): KeyCard[] {
  const { stats, summary, profile, money } = inputs;
  const { total, low, out, hasBatchProducts } = stockTotals(stats);
  const revenue = money(summary.salesRevenueToday);
  const items = summary.itemsSoldToday;
  const services = summary.servicesProvidedToday;
  const outCard = card('Out of Stock', out, 'Items that need immediate restock');
  switch (inputs.role) {
    case 'cashier':
      return [
        card("Today's Sales", revenue, `${items} items sold today`),
        card('Recent Receipts', inputs.recentSalesCount, 'Latest transactions you can review'),
        card('Services Today', services, 'Service sales recorded today'),
        inputs.branchFilter
          ? card('Branch Scope', 'Branch', 'Assigned branch')
          : card('Branch Scope', 'Store', 'All branches'),
      ];
    case 'stock_manager':
      return [
        card(
          'Inventory Items',
          total,
          hasBatchProducts
            ? `${stats.totalBatchProducts} batch / ${stats.totalInventoryItems} items`
            : `${stats.totalInventoryItems} items in stock`,
        ),
        card(profile.lowStockLabel, low, 'Needs replenishment'),
        outCard,
        card('Added Today', summary.itemsAddedToday, 'Inventory actions recorded today'),
      ];
    case 'salesperson':
      return [
        card("Today's Sales", revenue, `${items} items / ${services} services`),
        card('Recent Sales', inputs.recentSalesCount, 'Latest branch transactions'),
        card('Stock Available', total, 'Items visible for selling'),
        card('Low Stock', low, 'Check before promising customers'),
      ];
    case 'branch_manager':
      return [
        card('Branch Sales', revenue, `${items} items / ${services} services today`),
        card('Inventory Items', total, `${summary.totalServices} services available`),
        card(profile.lowStockLabel, low, 'Branch stock risk'),
        card('Recent Activity', inputs.activityCount, 'Sales and inventory changes'),
      ];
    default: {
      const itemWord = profile.itemLabel.toLowerCase();
      const cards = [
        card(
          'Total Products',
          total,
          hasBatchProducts
            ? `${stats.totalBatchProducts} batch • ${stats.totalInventoryItems} ${itemWord}s`
            : `${stats.totalInventoryItems} ${itemWord}s in stock`,
        ),
        card(profile.lowStockLabel, low, 'Needs replenishment'),
        card("Today's Sales", revenue, `${items} items • ${services} services`),
      ];
      if (profile.expiryApplies && hasBatchProducts) {
        cards.push(card('Expiring <30d', stats.critical.length, 'Immediate attention'));
        cards.push(card('Expired', stats.expired.length, 'Remove from shelf'));
      } else {
        cards.push(outCard);
      }
      return cards;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Store value and sales figures

/** Expired and critical stock as a whole percentage of the batch products (or of themselves). */
export function riskRatio(stats: DashboardStats): number {
  const atRisk = stats.expired.length + stats.critical.length;
  const denominator = Math.max(stats.totalBatchProducts, atRisk);
  if (denominator === 0) return 0;
  return Math.min(100, Math.round((atRisk / denominator) * 100));
}

function amountOf(sale: DatasetRow): number {
  const value = sale.totalAmount;
  const amount = typeof value === 'number' ? value : Number(value);
  return Number.isFinite(amount) ? amount : 0;
}

function localDayOf(value: unknown): string {
  return typeof value === 'string' ? localDayKey(value) : '';
}

export interface RecentSalesSummary {
  count: number;
  total: number;
  label: 'sales today' | 'recent sales';
}

export function recentSalesSummary(sales: readonly DatasetRow[], now: Date): RecentSalesSummary {
  const today = localDayKey(now);
  const todays = sales.filter((sale) => localDayOf(sale.timestamp) === today);
  const chosen = todays.length > 0 ? todays : sales;
  return {
    count: chosen.length,
    total: chosen.reduce((sum, sale) => sum + amountOf(sale), 0),
    label: todays.length > 0 ? 'sales today' : 'recent sales',
  };
}

const WEEKDAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];

export interface TrendDay {
  key: string;
  label: string;
  total: number;
  isToday: boolean;
}

export interface SalesTrend {
  days: TrendDay[];
  sum: number;
  average: number;
  bestDay: string;
}

/** Revenue of the recent sales on each of the last seven days, today last. */
export function salesTrend(sales: readonly DatasetRow[], now: Date): SalesTrend {
  const days: TrendDay[] = [];
  for (let i = 0; i < 7; i += 1) {
    const day = localDayShift(now, i - 6);
    days.push({
      key: localDayKey(day),
      label: i === 6 ? 'Today' : (WEEKDAYS[day.getDay()] ?? ''),
      total: 0,
      isToday: i === 6,
    });
  }
  for (const sale of sales) {
    const key = localDayOf(sale.timestamp);
    for (const day of days) if (day.key === key) day.total += amountOf(sale);
  }
  const sum = days.reduce((total, day) => total + day.total, 0);
  const largest = Math.max(...days.map((day) => day.total));
  const best = largest > 0 ? days.find((day) => day.total === largest) : undefined;
  return { days, sum, average: Math.round(sum / 7), bestDay: best?.label ?? '—' };
}

export const CHART_WIDTH = 560;
export const CHART_HEIGHT = 160;
export const CHART_LEFT = 10;
export const CHART_RIGHT = 558;
export const BAR_MAX_HEIGHT = 112;
export const BAR_BASELINE = 138;
export const PLACEHOLDER_HEIGHT = 2;

export interface TrendBar {
  x: number;
  width: number;
  height: number;
  /** Top of the bar. */
  y: number;
  valueLabel: string;
  dayLabel: string;
  isToday: boolean;
  /** An empty day, drawn as a thin placeholder. */
  empty: boolean;
}

export function barHeight(total: number, largest: number): number {
  return Math.max(total > 0 ? 6 : 0, Math.round((total / Math.max(largest, 1)) * BAR_MAX_HEIGHT));
}

/** The text above a bar: empty for nothing, then millions and thousands in short form. */
export function valueLabel(total: number): string {
  if (total === 0) return '';
  if (total >= 1_000_000) return `${(total / 1_000_000).toFixed(1)}M`;
  if (total >= 1_000) return `${(total / 1_000).toFixed(0)}K`;
  return String(total);
}

export function trendBars(days: readonly TrendDay[]): TrendBar[] {
  const slot = (CHART_RIGHT - CHART_LEFT) / days.length;
  const largest = Math.max(0, ...days.map((day) => day.total));
  return days.map((day, index) => {
    const height = barHeight(day.total, largest);
    const empty = height === 0;
    const drawn = empty ? PLACEHOLDER_HEIGHT : height;
    return {
      x: CHART_LEFT + index * slot + 4,
      width: slot - 8,
      height,
      y: BAR_BASELINE - drawn,
      valueLabel: valueLabel(day.total),
      dayLabel: day.label,
      isToday: day.isToday,
      empty,
    };
  });
}

// ---------------------------------------------------------------------------------------------
// Activity feed

function wordsOf(value: string): string[] {
  return value.split(/\s+/).filter((word) => word !== '');
}

function initialsOfWords(words: readonly string[]): string {
  const [first, second] = words;
  if (first === undefined) return '';
  if (second === undefined) return first.slice(0, 2).toUpperCase();
  return `${first.charAt(0)}${second.charAt(0)}`.toUpperCase();
}

/** Avatar text of an activity entry: the performer's initials, else those of its item. */
export function avatarInitials(performedBy: string, itemName: string): string {
  return initialsOfWords(wordsOf(performedBy)) || initialsOfWords(wordsOf(itemName)) || '-';
}

export const ACTIVITY_KIND_LABELS = {
  inventory_add: 'Inventory added',
  inventory_update: 'Inventory edited',
  inventory_delete: 'Inventory deleted',
  sale_drug: 'Sold product',
  sale_item: 'Sold inventory item',
  sale_service: 'Recorded service sale',
} as const;

// ---------------------------------------------------------------------------------------------
// Quick actions

export interface QuickAction {
  label: string;
  route: string;
}

const MANAGE_STOCK = { label: 'Manage Stock', route: '/inventory' };
const RECORD_SALE = { label: 'Record Sale', route: '/sales' };
const HARDWARE_ACTIONS: readonly QuickAction[] = [
  MANAGE_STOCK,
  RECORD_SALE,
  { label: 'Check Low Stock', route: '/inventory' },
  { label: 'View Sales History', route: '/history' },
];
const RETAIL_ACTIONS: readonly QuickAction[] = [
  MANAGE_STOCK,
  RECORD_SALE,
  { label: 'Sales History', route: '/history' },
  { label: 'Reports', route: '/reports' },
];

const QUICK_ACTIONS: Readonly<Record<BusinessTypeKey, readonly QuickAction[]>> = {
  hardware_store: HARDWARE_ACTIONS,
  wholesale_shop: [
    { label: 'Record Bulk Sale', route: '/sales' },
    { label: 'Add Wholesale Stock', route: '/inventory' },
    { label: 'View Top Products', route: '/dashboard' },
    { label: 'Review Sales History', route: '/history' },
  ],
  general_retail: RETAIL_ACTIONS,
  clinic_drug_shop: [
    { label: 'Add Medicines', route: '/inventory' },
    RECORD_SALE,
    { label: 'Check Expiry', route: '/inventory' },
    { label: 'View Sales History', route: '/history' },
  ],
  furniture_store: HARDWARE_ACTIONS,
  produce_store: [
    { label: 'Add Produce Stock', route: '/inventory' },
    { label: 'Record Produce Sale', route: '/sales' },
    { label: 'Check Low Stock Produce', route: '/inventory' },
    { label: 'View Sales History', route: '/history' },
  ],
  electronics_shop: HARDWARE_ACTIONS,
  building_materials: HARDWARE_ACTIONS,
  agrovet: [
    { label: 'Add Agrovet Stock', route: '/inventory' },
    { label: 'Record Product Sale', route: '/sales' },
    { label: 'Record Service', route: '/sales' },
    { label: 'Check Expiring Stock', route: '/inventory' },
  ],
  other: RETAIL_ACTIONS,
  beverage_depot: [MANAGE_STOCK, RECORD_SALE, { label: 'View Reports', route: '/reports' }],
  animal_feed_store: [MANAGE_STOCK, RECORD_SALE, { label: 'Check Low Stock', route: '/inventory' }],
};

export function quickActions(
  businessType: BusinessTypeKey,
  role: string | null | undefined,
): QuickAction[] {
  if (!role) return [];
  // The quick actions follow the screen table the menu follows.
  return QUICK_ACTIONS[businessType].filter((action) => mayOpenRoute(role, action.route));
}

// ---------------------------------------------------------------------------------------------
// Header badges and directory

export function pendingSyncTooltip(count: number, online: boolean): string {
  const changes = `${count} change${count === 1 ? '' : 's'}`;
  return online
    ? `${changes} waiting to sync to the cloud.`
    : `${changes} saved offline — will sync when you're back online.`;
}

export function conflictNotice(count: number): string {
  return (
    `There are ${count} stock conflict${count === 1 ? '' : 's'} detected after syncing offline ` +
    'changes. An administrator is reviewing these changes. Standard stock levels are shown in ' +
    'the meantime.'
  );
}

export interface DirectoryStore {
  id: string;
  name: string;
  address: string | null;
}

export function searchStores<T extends DirectoryStore>(stores: readonly T[], query: string): T[] {
  const wanted = query.trim().toLowerCase();
  if (wanted === '') return [...stores];
  return stores.filter((store) =>
    [store.name, store.address ?? '', store.id].join(' ').toLowerCase().includes(wanted),
  );
}

export function recentSalesStorageKey(userId: string | null | undefined): string {
  return `korvani:dashboard:recent_sales_collapsed:${userId || 'anonymous'}`;
}
