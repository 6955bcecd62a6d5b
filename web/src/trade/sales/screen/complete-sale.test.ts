import { afterEach, describe, expect, it, vi } from 'vitest';
import type { CartLine, PaymentState } from './cart';
import { EMPTY_PAYMENT, paidOfSaved } from './cart';
import {
  SALE_TIMEOUT_MESSAGE,
  recordSaleDebt,
  savedTotalOf,
  sendLines,
  type SaleOperations,
  type Seller,
} from './complete-sale';

afterEach(() => {
  vi.useRealTimers();
});

const seller: Seller = { businessId: 'b1', branchId: 'br1', staffName: 'Amina', staffUid: 'u1' };
const SALE_KEY = 'sale_u1_1700000012345';

function line(key: string, mode: CartLine['mode'], name: string, price: number): CartLine {
  return {
    key,
    mode,
    refId: mode === 'service' ? '' : `${key}-id`,
    name,
    unit: mode === 'service' ? 'service' : 'Piece',
    unitPrice: price,
    quantity: 2,
    soldQuantity: 2,
    soldUnit: mode === 'service' ? 'service' : 'Piece',
    available: 10,
  };
}

/** Operations that remember every call; a line whose item id is in `short` is refused. */
function recordingOps(short: readonly string[] = []) {
  const calls: string[] = [];
  const ops: SaleOperations = {
    sellStockItem: (_b, itemId, client, quantity, _s, _u, _sq, _su, branch, key) => {
      calls.push(`item ${itemId} ${quantity} to ${client} at ${branch} key ${key}`);
      return short.includes(itemId)
        ? Promise.reject(new Error('Insufficient stock. Available: 0'))
        : Promise.resolve();
    },
    recordProductSale: (_b, itemId, _c, quantity, _s, _u, _sq, _su, _br, key) => {
      calls.push(`product ${itemId} ${quantity} key ${key}`);
      return Promise.resolve();
    },
    recordServiceSale: (_b, name, fee, _c, _s, _u, _br, key) => {
      calls.push(`service ${name} ${fee} key ${key}`);
      return Promise.resolve();
    },
    logActivity: () => Promise.resolve(),
    createDebtor: (_b, branch, name, phone, _e, _a, _l, _n, key) => {
      calls.push(`debtor ${name} ${phone} at ${branch} key ${key}`);
      return Promise.resolve({ id: 'd-new' });
    },
    recordCreditDebt: (_b, _br, debtorId, _sale, total, paid, _due, _notes, key) => {
      calls.push(`debt ${debtorId} ${total}-${paid} key ${key}`);
      return Promise.resolve();
    },
  };
  return { ops, calls };
}

const credit: PaymentState = {
  ...EMPTY_PAYMENT,
  status: 'credit',
  clientName: ' Juma ',
  phone: '0772',
};

describe('completing a sale', () => {
  it('sends every line under its own key and keeps the refused one apart', async () => {
    const { ops, calls } = recordingOps(['b-id']);
    const lines = [
      line('a', 'item', 'Soda', 1500),
      line('b', 'item', 'Cement', 35000),
      line('c', 'product', 'Paint', 800),
      line('d', 'service', 'Delivery', 5000),
    ];
    const sent = await sendLines(ops, seller, lines, 'Juma', SALE_KEY);
    expect(calls).toEqual([
      `item a-id 2 to Juma at br1 key ${SALE_KEY}_0_item`,
      `item b-id 2 to Juma at br1 key ${SALE_KEY}_1_item`,
      `product c-id 2 key ${SALE_KEY}_2_product`,
      `service Delivery 5000 key ${SALE_KEY}_3_service`,
    ]);
    expect(sent.saved.map((saved) => saved.key)).toEqual(['a', 'c', 'd']);
    expect(sent.failures).toEqual([
      { key: 'b', name: 'Cement', message: 'Insufficient stock. Available: 0' },
    ]);
  });

  it('turns only the saved lines of a credit sale into the debt of a new customer', async () => {
    const { ops, calls } = recordingOps(['b-id']);
    const lines = [line('a', 'item', 'Soda', 1500), line('b', 'item', 'Cement', 35000)];
    const { saved } = await sendLines(ops, seller, lines, 'Juma', SALE_KEY);
    const total = savedTotalOf(saved);
    const paid = paidOfSaved('credit', 0, total);
    calls.length = 0;
    await recordSaleDebt(ops, seller, [], { saleKey: SALE_KEY, payment: credit, total, paid });
    expect(calls).toEqual([
      `debtor Juma 0772 at br1 key ${SALE_KEY}_debtor`,
      `debt d-new 3000-0 key ${SALE_KEY}_debt`,
    ]);
  });

  it.each([
    ['the chosen debtor', { debtorId: 'd-chosen' }, 'd-chosen'],
    ['a listed debtor of the same name and phone', {}, 'd-listed'],
  ])('charges %s without creating one', async (_name, changes, debtorId) => {
    const { ops, calls } = recordingOps();
    const listed = [{ id: 'd-listed', name: 'JUMA', phone: '0772' }];
    await recordSaleDebt(ops, seller, listed, {
      saleKey: SALE_KEY,
      payment: { ...credit, ...changes },
      total: 900,
      paid: 0,
    });
    expect(calls).toEqual([`debt ${debtorId} 900-0 key ${SALE_KEY}_debt`]);
  });

  it('gives up waiting after the time limit', async () => {
    vi.useFakeTimers();
    const { ops } = recordingOps();
    const stuck: SaleOperations = { ...ops, sellStockItem: () => new Promise<void>(() => {}) };
    const sending = sendLines(stuck, seller, [line('a', 'item', 'Soda', 1)], '', SALE_KEY);
    const outcome = expect(sending).rejects.toThrow(SALE_TIMEOUT_MESSAGE);
    await vi.advanceTimersByTimeAsync(30_000);
    await outcome;
  });
});
