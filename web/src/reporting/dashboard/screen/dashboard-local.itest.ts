// The dashboard's figures in desktop mode: a day of sales recorded through the facade into a
// real korvani-desktop bridge server's SQLite file, then read back by the figure selectors.
import { describe, expect, it } from 'vitest';
import { openDesktopSessions } from '../../../../tests/support/desktop-session';
import {
  DAY_FIGURES,
  DAY_ITEM,
  DAY_PRODUCT,
  dashboardFigures,
  recordCounterDay,
} from '../../../../tests/support/dashboard-day';
import { isDesktopMode } from '../../../data/facade';
import { execute, type SqlValue } from '../../../store/db';

const desktop = openDesktopSessions({
  device: '7b1e4c2a-9d3f-4e8b-a6c5-0f2d1e3b4a59',
  emptyTables: [
    'item_sales',
    'product_sales',
    'product_units',
    'stock_items',
    'products',
    'activity_logs',
    'sync_queue',
  ],
});

async function insert(table: string, row: object): Promise<void> {
  const columns = Object.keys(row);
  await execute(
    `INSERT INTO ${table} (${columns.join(', ')}) VALUES (${columns.map(() => '?').join(', ')})`,
    Object.values(row) as SqlValue[],
  );
}

describe('dashboard figures from the local store', () => {
  it('follow the sales, the service and the stock entry of the day, per branch', async () => {
    expect(isDesktopMode()).toBe(true);
    await insert('products', DAY_PRODUCT);
    await insert('stock_items', DAY_ITEM);

    await recordCounterDay('u-amina');

    for (const expected of DAY_FIGURES) {
      const figures = await dashboardFigures(expected.branch);
      expect(figures.stats).toMatchObject({ ...expected.stats, expired: [], critical: [] });
      expect(figures.summary).toEqual(expected.summary);
      expect(figures.mostSold).toEqual(expected.mostSold);
      expect(figures.recentSales.map((sale) => sale.productName ?? sale.itemName).sort()).toEqual(
        expected.saleNames,
      );
      expect(figures.activity.map((entry) => [entry.kind, entry.performedBy])).toEqual([
        ['inventory_add', 'Amina Nakato'],
      ]);
    }
    expect(desktop.errors).not.toHaveBeenCalled();
  });
});
