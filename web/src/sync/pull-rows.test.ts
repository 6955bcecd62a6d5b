import { describe, expect, it } from 'vitest';
import {
  businessFilterFor,
  deletedIds,
  isMissingOptionalColumn,
  localRowValues,
  pendingTablesFor,
  requiredColumns,
  visibleActivityRows,
  type PullScope,
} from './pull-rows';
import { PULL_COLUMNS, type PullTable } from './pull-tables';

const OWNER: PullScope = { businessId: 'biz-1', isMaster: false };
const MASTER: PullScope = { businessId: null, isMaster: true };
const HOMELESS: PullScope = { businessId: null, isMaster: false };

describe('business filter of a read', () => {
  it.each<[PullTable, PullScope, Record<string, string> | null]>([
    ['products', OWNER, { businessId: 'biz-1' }],
    ['branches', OWNER, { businessId: 'biz-1' }],
    ['users', OWNER, { businessId: 'biz-1' }],
    ['debtor_payments', OWNER, { business_id: 'biz-1' }],
    ['purchase_items', OWNER, { business_id: 'biz-1' }],
    ['businesses', OWNER, { id: 'biz-1' }],
    ['system', OWNER, null],
    ['products', MASTER, null],
    ['businesses', MASTER, null],
    ['products', HOMELESS, null],
  ])('%s for %o', (table, scope, filter) => {
    expect(businessFilterFor(table, scope)).toEqual(filter);
  });
});

describe('tables held by queued changes', () => {
  it.each<[string[], string[]]>([
    [['UPDATE_PRODUCT'], ['products']],
    [['RECORD_PRODUCT_SALE'], ['product_sales', 'products']],
    [
      ['SELL_STOCK_ITEM', 'LOG_ACTIVITY'],
      ['item_sales', 'stock_items', 'activity_logs'],
    ],
    [
      ['APPROVE_STOCK_COUNT_SESSION'],
      ['stock_count_sessions', 'products', 'stock_items', 'activity_logs'],
    ],
    [['RECORD_SUPPLIER_PAYMENT'], ['suppliers', 'purchase_records', 'supplier_payments']],
    [['SOMETHING_ELSE', 'toString'], []],
    [[], []],
  ])('%o holds %o', (types, tables) => {
    expect([...pendingTablesFor(types)].sort()).toEqual([...tables].sort());
  });
});

describe('missing optional columns', () => {
  it.each<[PullTable, string, boolean]>([
    ['product_sales', 'column product_sales.profit does not exist', true],
    ['product_sales', 'COLUMN "unitCostPrice" OF RELATION "product_sales" DOES NOT EXIST', true],
    ['activity_logs', 'column activity_logs.visibilityScope does not exist', true],
    ['item_sales', 'column item_sales.device_id does not exist', true],
    // Columns every cloud database has are not optional: the table fails instead.
    ['product_sales', 'column product_sales.productName does not exist', false],
    ['item_sales', 'column item_sales.profit does not exist', false],
    ['products', 'column products.profit does not exist', false],
    ['product_sales', 'permission denied for table product_sales', false],
    ['product_sales', 'profit does not exist', false],
  ])('%s: %s', (table, message, optional) => {
    expect(isMissingOptionalColumn(table, message)).toBe(optional);
  });

  it('reads sales without exactly the optional columns', () => {
    const columns = requiredColumns('product_sales');
    expect(columns).not.toContain('profit');
    expect(columns).not.toContain('idempotencyKey');
    expect(columns).toContain('timestamp');
    expect(columns).toHaveLength(PULL_COLUMNS.product_sales.length - 11);
  });
});

describe('activity visibility', () => {
  const entries = [
    { id: 'shop', userRole: 'cashier', actionType: 'sale' },
    { id: 'scope', scope: 'system' },
    { id: 'visibility', visibilityScope: 'master_admin' },
    { id: 'flag-true', isMasterAdminAction: true },
    { id: 'flag-one', platformAdminOnly: 1 },
    { id: 'flag-zero', platformAdminOnly: 0, isMasterAdminAction: false },
    { id: 'role', userRole: 'Master_Admin' },
    { id: 'actor', actorRole: 'MASTER_ADMIN' },
    { id: 'action-master', actionType: 'Master_Admin_store_created' },
    { id: 'action-system', actionType: 'SYSTEM_backup' },
    { id: 'action-inside', actionType: 'sale_system_note' },
  ];
  const business = ['shop', 'flag-zero', 'action-inside'];

  it('keeps business entries for store roles and platform entries for the operator', () => {
    const ids = (isMaster: boolean) => visibleActivityRows(entries, isMaster).map((row) => row.id);
    expect(ids(false)).toEqual(business);
    expect(ids(true)).toEqual(entries.map((row) => row.id).filter((id) => !business.includes(id)));
  });
});

describe('local values of a pulled row', () => {
  const NOW = '2024-06-10T09:30:00.000Z';
  const valueOf = (table: PullTable, row: Record<string, unknown>, column: string) =>
    localRowValues(table, row, NOW)[PULL_COLUMNS[table].indexOf(column)];

  it.each<[string, PullTable, Record<string, unknown>, string, unknown]>([
    ['missing expiry filled with now', 'products', {}, 'expiryDate', NOW],
    ['null createdAt filled with now', 'stock_items', { createdAt: null }, 'createdAt', NOW],
    ['null payment date filled', 'debtor_payments', { payment_date: null }, 'payment_date', NOW],
    ['missing deletedAt stays null', 'products', {}, 'deletedAt', null],
    ['missing due date stays null', 'purchase_records', {}, 'due_date', null],
    [
      'time text kept as received',
      'products',
      { updatedAt: 'yesterday' },
      'updatedAt',
      'yesterday',
    ],
    [
      'Date as ISO',
      'users',
      { createdAt: new Date('2024-01-02T03:04:05Z') },
      'createdAt',
      '2024-01-02T03:04:05.000Z',
    ],
    ['epoch ms as ISO', 'system', { at: 0 }, 'at', '1970-01-01T00:00:00.000Z'],
    ['invalid Date is null', 'products', { updatedAt: new Date('x') }, 'updatedAt', null],
    ['number kept', 'products', { quantity: 12.5 }, 'quantity', 12.5],
    ['boolean kept', 'product_units', { canSell: false }, 'canSell', false],
    ['missing plain value is null', 'products', {}, 'barcode', null],
    [
      'object as JSON text',
      'branches',
      { location: { city: 'Kato' } },
      'location',
      '{"city":"Kato"}',
    ],
  ])('%s', (_name, table, row, column, expected) => {
    expect(valueOf(table, row, column)).toEqual(expected);
  });

  it('gives one value per column in column order', () => {
    const values = localRowValues('system', { key: 'initialized', by: 'u1', at: NOW }, NOW);
    expect(values).toEqual(['initialized', 'u1', NOW]);
  });
});

describe('deleted users and stores', () => {
  it.each<['users' | 'businesses', Record<string, unknown>[], string[]]>([
    [
      'users',
      [
        { uid: 'u1', status: 'deleted' },
        { uid: 'u2', deletedAt: '2024-05-01T00:00:00Z' },
        { uid: 'u3', status: 'active', deletedAt: null },
        { uid: 'u4', deletedAt: '' },
        { id: 'not-a-uid', status: 'deleted' },
      ],
      ['u1', 'u2'],
    ],
    [
      'businesses',
      [
        { id: 'b1', deletedAt: '2024-05-01T00:00:00Z' },
        { id: 'b2', status: 'active' },
      ],
      ['b1'],
    ],
  ])('%s', (table, rows, ids) => {
    expect(deletedIds(table, rows)).toEqual(ids);
  });
});
