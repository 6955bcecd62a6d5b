// A sale made at the counter without a connection, written the way the local sale operation
// writes it: the stock goes down with a relative update, the sale row is stored and the change
// is queued for the sync engine. The store functions are passed in so that a test can use the
// modules of a freshly loaded page.
import { randomUUID } from 'node:crypto';
import type { execute as executeFn } from '../../src/store/db';
import type { enqueue as enqueueFn } from '../../src/platform/queue/queue';

export interface LocalStore {
  execute: typeof executeFn;
  enqueue: typeof enqueueFn;
}

export interface SoldStockItem {
  readonly id: string;
  readonly businessId: string;
  readonly name: string;
  readonly price: number;
}

export async function sellOffline(
  store: LocalStore,
  item: SoldStockItem,
  quantity: number,
  staffUid: string,
  saleId: string = randomUUID(),
): Promise<string> {
  const now = new Date().toISOString();
  const total = quantity * item.price;
  await store.execute(
    'UPDATE stock_items SET quantity = quantity - ?, updatedAt = ? WHERE id = ?',
    [quantity, now, item.id],
  );
  await store.execute(
    `INSERT INTO item_sales (id, businessId, stockItemId, itemName, quantity, soldQuantity,
       unitPrice, totalAmount, staffName, staffUid, timestamp, idempotencyKey, updatedAt)
     VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'Amina', ?, ?, ?, ?)`,
    [
      saleId,
      item.businessId,
      item.id,
      item.name,
      quantity,
      quantity,
      item.price,
      total,
      staffUid,
      now,
      saleId,
      now,
    ],
  );
  await store.enqueue('SELL_STOCK_ITEM', 'item_sales', saleId, {
    id: saleId,
    businessId: item.businessId,
    branchId: null,
    stockItemId: item.id,
    itemName: item.name,
    category: 'hardware',
    unit: 'piece',
    clientName: 'Walk-in',
    quantity,
    soldQuantity: quantity,
    soldUnit: null,
    unitPrice: item.price,
    totalAmount: total,
    staffName: 'Amina',
    staffUid,
    timestamp: now,
    idempotencyKey: saleId,
    server_received_at: null,
    updatedAt: now,
  });
  return saleId;
}
