// The debtor ledger in desktop mode: the local variants against a real korvani-desktop bridge
// server and its SQLite file, checking the ledger rows, the balance and the changes left to sync.
import { describe, expect, it } from 'vitest';
import { openDesktopSessions } from '../../../tests/support/desktop-session';
import { selectAll, selectOne } from '../../store/db';
import { readPayload, type SyncQueueRow } from '../../platform/queue/queue';
import {
  createDebtorLocal,
  getDebtorLedgerLocal,
  getDebtorsLocal,
  recordCreditDebtLocal,
  recordDebtorPaymentLocal,
  writeOffDebtLocal,
} from './local-debtors';
import {
  DEBTOR_NAME_REQUIRED,
  DEBTOR_NOT_FOUND,
  INVALID_AMOUNTS,
  NO_BALANCE_TO_WRITE_OFF,
  PAYMENT_EXCEEDS_BALANCE,
  UNKNOWN_PAYMENT_METHOD,
} from './records';

const STORE = 'store-kato';
const BRANCH = 'branch-market';

openDesktopSessions({
  device: '7d1e4b2a-3c5f-4e6a-8b9c-0d1e2f3a4b5c',
  emptyTables: ['debtors', 'debtor_transactions', 'debtor_payments', 'sync_queue'],
});

async function queued(): Promise<SyncQueueRow[]> {
  return selectAll<SyncQueueRow>('SELECT * FROM sync_queue ORDER BY id');
}

async function balanceOf(id: string): Promise<{ current_balance: number; status: string }> {
  const row = await selectOne<{ current_balance: number; status: string }>(
    'SELECT current_balance, status FROM debtors WHERE id = ?',
    [id],
  );
  return row!;
}

async function debtorOwing(total: number, paid = 0): Promise<string> {
  const debtor = await createDebtorLocal(STORE, BRANCH, 'Okello Hardware', '0772 100200');
  await recordCreditDebtLocal(STORE, BRANCH, debtor.id, 'sale-1', total, paid);
  return debtor.id;
}

describe('creating a debtor', () => {
  it('writes the debtor with its change once per key and answers the first debtor again', async () => {
    const first = await createDebtorLocal(
      STORE,
      BRANCH,
      '  Nakato Stores ',
      '0701 555000',
      'nakato@example.com',
      null,
      250000,
      'Pays on Fridays',
      'key-debtor-1',
    );
    const again = await createDebtorLocal(
      STORE,
      BRANCH,
      'Other name',
      '',
      null,
      null,
      0,
      null,
      'key-debtor-1',
    );

    expect(again).toEqual(first);
    expect(first).toMatchObject({
      businessId: STORE,
      branchId: BRANCH,
      name: 'Nakato Stores',
      phone: '0701 555000',
      creditLimit: 250000,
      currentBalance: 0,
      status: 'outstanding',
      idempotencyKey: 'key-debtor-1',
    });
    expect(await selectAll('SELECT id FROM debtors')).toHaveLength(1);
    const changes = await queued();
    expect(changes.map((change) => [change.type, change.table_name, change.row_id])).toEqual([
      ['CREATE_DEBTOR', 'debtors', first.id],
    ]);
    expect(readPayload(changes[0]!)).toMatchObject({
      id: first.id,
      idempotencyKey: 'key-debtor-1',
      name: 'Nakato Stores',
      creditLimit: 250000,
    });
  });

  it('refuses a blank name and writes neither row nor change', async () => {
    await expect(createDebtorLocal(STORE, BRANCH, '   ')).rejects.toThrow(DEBTOR_NAME_REQUIRED);
    expect(await selectAll('SELECT id FROM debtors')).toHaveLength(0);
    expect(await queued()).toHaveLength(0);
  });
});

describe('recording a credit sale', () => {
  it('records 50 000 with 20 000 paid as 30 000 owed, part-paid, with its change', async () => {
    const debtor = await createDebtorLocal(STORE, BRANCH, 'Okello Hardware');
    const sale = await recordCreditDebtLocal(
      STORE,
      BRANCH,
      debtor.id,
      'sale-7',
      50000,
      20000,
      '2024-07-01',
      'Cement',
      'key-credit-1',
    );

    expect(sale).toMatchObject({
      debtorId: debtor.id,
      saleId: 'sale-7',
      transactionType: 'credit_sale',
      amount: 50000,
      paidAmount: 20000,
      balanceAmount: 30000,
      dueDate: '2024-07-01',
      status: 'partially_paid',
    });
    expect(await balanceOf(debtor.id)).toEqual({
      current_balance: 30000,
      status: 'partially_paid',
    });
    const change = (await queued()).at(-1)!;
    expect([change.type, change.table_name, change.row_id]).toEqual([
      'RECORD_CREDIT_DEBT',
      'debtor_transactions',
      sale.id,
    ]);
    expect(readPayload(change)).toMatchObject({ total: 50000, paid: 20000, debtorId: debtor.id });
  });

  it('applies one key once, however often it is sent', async () => {
    const debtor = await createDebtorLocal(STORE, BRANCH, 'Okello Hardware');
    const sends = await Promise.all(
      [1, 2, 3].map(() =>
        recordCreditDebtLocal(STORE, BRANCH, debtor.id, null, 1000, 0, null, null, 'key-credit-2'),
      ),
    );

    expect(new Set(sends.map((sale) => sale.id)).size).toBe(1);
    expect(await balanceOf(debtor.id)).toEqual({ current_balance: 1000, status: 'outstanding' });
    expect((await queued()).filter((change) => change.type === 'RECORD_CREDIT_DEBT')).toHaveLength(
      1,
    );
  });

  it.each([
    ['a total of 0', 0, 0],
    ['a negative total', -100, 0],
    ['a negative payment', 100, -1],
    ['more paid than the total', 100, 100.01],
    ['a total that is no number', Number.NaN, 0],
  ])('refuses %s and writes nothing', async (_case, total, paid) => {
    const debtor = await createDebtorLocal(STORE, BRANCH, 'Okello Hardware');
    await expect(
      recordCreditDebtLocal(STORE, BRANCH, debtor.id, null, total, paid),
    ).rejects.toThrow(INVALID_AMOUNTS);
    expect(await selectAll('SELECT id FROM debtor_transactions')).toEqual([]);
  });

  it('refuses a debtor of another store and leaves neither row nor change behind', async () => {
    const debtor = await createDebtorLocal('store-mbale', null, 'Far away');
    const before = await queued();
    await expect(recordCreditDebtLocal(STORE, BRANCH, debtor.id, null, 500, 0)).rejects.toThrow(
      DEBTOR_NOT_FOUND,
    );
    expect(await selectAll('SELECT id FROM debtor_transactions')).toEqual([]);
    expect(await queued()).toEqual(before);
  });
});

describe('receiving a payment', () => {
  it('clears the debtor with a payment of exactly the balance', async () => {
    const debtorId = await debtorOwing(30000);
    const payment = await recordDebtorPaymentLocal(
      STORE,
      BRANCH,
      debtorId,
      30000,
      'mobile_money',
      '2024-06-12T10:00:00.000Z',
      'Final',
      'key-pay-1',
    );

    expect(payment).toMatchObject({
      amount: 30000,
      paymentMethod: 'mobile_money',
      paymentDate: '2024-06-12T10:00:00.000Z',
      receivedBy: 'offline-user',
    });
    expect(await balanceOf(debtorId)).toEqual({ current_balance: 0, status: 'cleared' });
    expect(readPayload((await queued()).at(-1)!)).toMatchObject({
      amount: 30000,
      paymentMethod: 'mobile_money',
      paymentDate: '2024-06-12T10:00:00.000Z',
      idempotencyKey: 'key-pay-1',
    });
  });

  it.each([
    ['0.5 above the balance', 30000.5],
    ['nothing', 0],
    ['a negative amount', -10],
  ])('refuses %s', async (_case, amount) => {
    const debtorId = await debtorOwing(30000);
    await expect(recordDebtorPaymentLocal(STORE, BRANCH, debtorId, amount)).rejects.toThrow(
      PAYMENT_EXCEEDS_BALANCE,
    );
    expect(await balanceOf(debtorId)).toEqual({ current_balance: 30000, status: 'outstanding' });
    expect(await selectAll('SELECT id FROM debtor_payments')).toEqual([]);
  });

  // The cloud refuses any other method, so a payment stored here with one would lower the
  // balance on this computer and never reach the cloud.
  it('refuses a payment method the cloud does not know and writes nothing', async () => {
    const debtorId = await debtorOwing(30000);
    const queuedBefore = (await queued()).length;
    await expect(recordDebtorPaymentLocal(STORE, BRANCH, debtorId, 1000, 'cheque')).rejects.toThrow(
      UNKNOWN_PAYMENT_METHOD,
    );
    expect(await balanceOf(debtorId)).toEqual({ current_balance: 30000, status: 'outstanding' });
    expect(await selectAll('SELECT id FROM debtor_payments')).toEqual([]);
    expect(await queued()).toHaveLength(queuedBefore);
  });

  it('lets only one of two payments through when together they exceed the balance', async () => {
    const debtorId = await debtorOwing(1000);
    const outcomes = await Promise.allSettled([
      recordDebtorPaymentLocal(STORE, BRANCH, debtorId, 700),
      recordDebtorPaymentLocal(STORE, BRANCH, debtorId, 600),
    ]);

    const failures = outcomes.filter((outcome) => outcome.status === 'rejected');
    expect(failures).toHaveLength(1);
    expect(String((failures[0] as PromiseRejectedResult).reason)).toContain(
      PAYMENT_EXCEEDS_BALANCE,
    );
    const { current_balance } = await balanceOf(debtorId);
    expect([300, 400]).toContain(current_balance);
    expect(await selectAll('SELECT id FROM debtor_payments')).toHaveLength(1);
    expect((await queued()).filter((c) => c.type === 'RECORD_DEBTOR_PAYMENT')).toHaveLength(1);
  });

  it('writes one key once and adds cents up to exactly the balance', async () => {
    const debtorId = await debtorOwing(1);
    for (let n = 0; n < 10; n += 1) {
      await recordDebtorPaymentLocal(STORE, BRANCH, debtorId, 0.1, 'cash', null, null, `dime-${n}`);
      await recordDebtorPaymentLocal(STORE, BRANCH, debtorId, 0.1, 'cash', null, null, `dime-${n}`);
    }
    expect(await balanceOf(debtorId)).toEqual({ current_balance: 0, status: 'cleared' });
    expect(await selectAll('SELECT id FROM debtor_payments')).toHaveLength(10);
  });
});

describe('writing a debt off', () => {
  it('writes the whole balance off and settles every credit sale of the debtor', async () => {
    const debtorId = await debtorOwing(50000, 20000);
    await recordCreditDebtLocal(STORE, BRANCH, debtorId, 'sale-2', 4000, 0);
    await recordDebtorPaymentLocal(STORE, BRANCH, debtorId, 4000);

    const writeOff = await writeOffDebtLocal(STORE, BRANCH, debtorId, 'Bad debt', 'key-wo-1');
    const again = await writeOffDebtLocal(STORE, BRANCH, debtorId, 'Bad debt', 'key-wo-1');

    expect(again).toEqual(writeOff);
    expect(writeOff).toMatchObject({
      transactionType: 'write_off',
      amount: 30000,
      paidAmount: 0,
      balanceAmount: 0,
      status: 'written_off',
      notes: 'Bad debt',
    });
    expect(await balanceOf(debtorId)).toEqual({ current_balance: 0, status: 'written_off' });
    const sales = await selectAll(
      `SELECT balance_amount, status FROM debtor_transactions WHERE transaction_type = 'credit_sale'`,
    );
    expect(sales).toEqual([
      { balance_amount: 0, status: 'written_off' },
      { balance_amount: 0, status: 'written_off' },
    ]);
    expect((await queued()).filter((c) => c.type === 'WRITE_OFF_DEBT')).toHaveLength(1);
    await expect(writeOffDebtLocal(STORE, BRANCH, debtorId)).rejects.toThrow(
      NO_BALANCE_TO_WRITE_OFF,
    );
  });
});

describe('reading the ledger', () => {
  it('lists debtors by balance and a ledger in order, within the store and branch', async () => {
    const small = await debtorOwing(100);
    const large = await createDebtorLocal(STORE, 'branch-depot', 'Depot client');
    await recordCreditDebtLocal(STORE, 'branch-depot', large.id, null, 900, 0);
    await createDebtorLocal('store-mbale', null, 'Other store');
    await recordDebtorPaymentLocal(STORE, BRANCH, small, 30, 'cash', '2024-06-02T00:00:00.000Z');
    await recordDebtorPaymentLocal(STORE, BRANCH, small, 20, 'cash', '2024-06-01T00:00:00.000Z');

    expect((await getDebtorsLocal(STORE)).map((d) => d.currentBalance)).toEqual([900, 50]);
    expect((await getDebtorsLocal(STORE, BRANCH)).map((d) => d.id)).toEqual([small]);
    const ledger = await getDebtorLedgerLocal(STORE, small);
    expect(ledger.transactions.map((t) => t.amount)).toEqual([100]);
    expect(ledger.payments.map((p) => p.amount)).toEqual([20, 30]);
  });
});
