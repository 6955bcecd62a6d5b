// The debtor ledger in web mode and on its way from a desktop: the cloud variants and the server
// functions behind them against a real korvani-cloud on PostgreSQL, who may call each function,
// and a desktop ledger (real bridge server and SQLite) pushed by the sync engine.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startBridgeServer, type BridgeServer } from '../../../tests/support/bridge-server';
import { startCloudServer, type CloudServer } from '../../../tests/support/cloud-server';
import { confirmedUserOn, signInAs, sqlOn } from '../../../tests/support/cloud-users';
import { FakeClock } from '../../../tests/support/fake-clock';
import {
  CASHIER_A,
  NetworkSwitch,
  OWNER_A,
  OWNER_B,
  STORE_A,
  seedStores,
} from '../../../tests/support/sync-world';
import { installWebView, type WebView } from '../../../tests/support/web-view';
import { callFunction } from '../../platform/cloud/rpc';
import { registerDomainPushHandlers } from '../../data/facade/push-handlers';
import { errorKind } from '../../lib/errors';
import { DEVICE_ID_KEY } from '../../platform/device-id';
import { execute, selectAll } from '../../store/db';
import { createSyncEngine } from '../../sync/engine';
import {
  createDebtorCloud,
  getDebtorLedgerCloud,
  getDebtorsCloud,
  recordCreditDebtCloud,
  recordDebtorPaymentCloud,
  writeOffDebtCloud,
} from './cloud-debtors';
import {
  createDebtorLocal,
  recordCreditDebtLocal,
  recordDebtorPaymentLocal,
  writeOffDebtLocal,
} from './local-debtors';
import { INVALID_AMOUNTS, NO_BALANCE_TO_WRITE_OFF, PAYMENT_EXCEEDS_BALANCE } from './records';

registerDomainPushHandlers();

const VIEWER_A = 'viewer@kato.example';
const MARKET_SELLER_A = 'seller@kato.example';
const DEPOT_DEBTOR = 'debtor-depot';

type Row = Record<string, unknown>;

let cloud: CloudServer;
let bridge: BridgeServer;
let view: WebView;

const sql = (text: string) => sqlOn(cloud, text);

async function rows(query: string): Promise<Row[]> {
  return JSON.parse(await sql(`SELECT coalesce(json_agg(t), '[]') FROM (${query}) t`)) as Row[];
}

async function debtorRow(id: string): Promise<Row> {
  const [row] = await rows(`SELECT current_balance, status FROM debtors WHERE id = '${id}'`);
  return row!;
}

beforeAll(async () => {
  cloud = await startCloudServer();
  await seedStores(cloud);
  const viewer = await confirmedUserOn(cloud, VIEWER_A);
  const seller = await confirmedUserOn(cloud, MARKET_SELLER_A);
  await sql(`INSERT INTO users (uid, email, role, "businessId", "branchId") VALUES
               ('${viewer}', '${VIEWER_A}', 'viewer', '${STORE_A}', NULL),
               ('${seller}', '${MARKET_SELLER_A}', 'salesperson', '${STORE_A}', 'branch-market')`);
  bridge = await startBridgeServer();
});

afterAll(async () => {
  await bridge?.stop();
  await cloud?.stop();
});

beforeEach(async () => {
  view = installWebView();
  view.storage.setItem(DEVICE_ID_KEY, '2a9c7e41-6b3d-4f58-a1e2-9d8c7b6a5f40');
  vi.spyOn(console, 'info').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  await sql(`DELETE FROM debtors; DELETE FROM debtor_transactions; DELETE FROM debtor_payments;
             INSERT INTO debtors (id, business_id, branch_id, name, current_balance, status,
                                  idempotency_key)
             VALUES ('${DEPOT_DEBTOR}', '${STORE_A}', 'branch-depot', 'Depot client', 5000,
                     'outstanding', 'seed-depot')`);
  await signInAs(OWNER_A);
});

afterEach(() => {
  view.restore();
  vi.restoreAllMocks();
});

describe('the cloud variants', () => {
  it('create, owe, pay and write off with the same effects as on the desktop', async () => {
    const debtor = await createDebtorCloud(STORE_A, null, 'Okello Hardware', '0772 100200');
    const sale = await recordCreditDebtCloud(
      STORE_A,
      null,
      debtor.id,
      'sale-7',
      50000,
      20000,
      '2024-07-01',
    );
    expect(sale).toMatchObject({
      amount: 50000,
      paidAmount: 20000,
      balanceAmount: 30000,
      status: 'partially_paid',
      dueDate: '2024-07-01',
    });
    expect(await debtorRow(debtor.id)).toEqual({
      current_balance: 30000,
      status: 'partially_paid',
    });

    const payment = await recordDebtorPaymentCloud(STORE_A, null, debtor.id, 10000, 'bank');
    expect(payment).toMatchObject({ amount: 10000, paymentMethod: 'bank' });
    const writeOff = await writeOffDebtCloud(STORE_A, null, debtor.id, 'Bad debt');
    expect(writeOff).toMatchObject({
      transactionType: 'write_off',
      amount: 20000,
      status: 'written_off',
    });
    expect(await debtorRow(debtor.id)).toEqual({ current_balance: 0, status: 'written_off' });
    expect(
      await rows(`SELECT balance_amount, status FROM debtor_transactions
                       WHERE transaction_type = 'credit_sale'`),
    ).toEqual([{ balance_amount: 0, status: 'written_off' }]);

    const ledger = await getDebtorLedgerCloud(STORE_A, debtor.id);
    expect(ledger.transactions.map((t) => t.transactionType)).toEqual(['credit_sale', 'write_off']);
    expect(ledger.payments.map((p) => p.amount)).toEqual([10000]);
    expect((await getDebtorsCloud(STORE_A)).map((d) => d.id)).toEqual([DEPOT_DEBTOR, debtor.id]);
  });

  it('applies each key once and answers the first row again', async () => {
    const debtor = await createDebtorCloud(STORE_A, null, 'Nakato', '', null, null, 0, null, 'k-d');
    const twin = await createDebtorCloud(STORE_A, null, 'Renamed', '', null, null, 0, null, 'k-d');
    const credits = await Promise.all(
      [1, 2].map(() =>
        recordCreditDebtCloud(STORE_A, null, debtor.id, null, 900, 0, null, null, 'k-c'),
      ),
    );
    const payments = await Promise.all(
      [1, 2].map(() =>
        recordDebtorPaymentCloud(STORE_A, null, debtor.id, 400, 'cash', null, null, 'k-p'),
      ),
    );

    expect(twin).toEqual(debtor);
    expect(credits[1]).toEqual(credits[0]);
    expect(payments[1]).toEqual(payments[0]);
    expect(await sql(`SELECT count(*) FROM debtors WHERE name IN ('Nakato', 'Renamed')`)).toBe('1');
    expect(await debtorRow(debtor.id)).toEqual({ current_balance: 500, status: 'partially_paid' });
  });

  it.each([
    [
      'a payment 0.5 above the balance',
      () => recordDebtorPaymentCloud(STORE_A, null, DEPOT_DEBTOR, 5000.5),
      PAYMENT_EXCEEDS_BALANCE,
    ],
    [
      'a payment of nothing',
      () => recordDebtorPaymentCloud(STORE_A, null, DEPOT_DEBTOR, 0),
      PAYMENT_EXCEEDS_BALANCE,
    ],
    [
      'a payment to no debtor',
      () => recordDebtorPaymentCloud(STORE_A, null, 'nobody', 10),
      PAYMENT_EXCEEDS_BALANCE,
    ],
    [
      'more paid than the total',
      () =>
        callFunction('record_credit_debt', {
          p_business_id: STORE_A,
          p_debtor_id: DEPOT_DEBTOR,
          p_total: 100,
          p_paid: 101,
        }),
      INVALID_AMOUNTS,
    ],
  ])('refuses %s and changes nothing', async (_case, call, message) => {
    await expect(call()).rejects.toThrow(message);
    expect(await debtorRow(DEPOT_DEBTOR)).toEqual({ current_balance: 5000, status: 'outstanding' });
    expect(await sql('SELECT count(*) FROM debtor_payments')).toBe('0');
  });

  it('lets only one of two payments through when together they exceed the balance', async () => {
    const outcomes = await Promise.allSettled([
      recordDebtorPaymentCloud(STORE_A, null, DEPOT_DEBTOR, 3000),
      recordDebtorPaymentCloud(STORE_A, null, DEPOT_DEBTOR, 2500),
    ]);
    const failures = outcomes.filter((outcome) => outcome.status === 'rejected');
    expect(failures).toHaveLength(1);
    expect(String((failures[0] as PromiseRejectedResult).reason)).toContain(
      PAYMENT_EXCEEDS_BALANCE,
    );
    const { current_balance } = await debtorRow(DEPOT_DEBTOR);
    expect([2000, 2500]).toContain(current_balance);
    expect(await sql('SELECT count(*) FROM debtor_payments')).toBe('1');
  });

  it('writes nothing off twice', async () => {
    await writeOffDebtCloud(STORE_A, null, DEPOT_DEBTOR);
    await expect(writeOffDebtCloud(STORE_A, null, DEPOT_DEBTOR)).rejects.toThrow(
      NO_BALANCE_TO_WRITE_OFF,
    );
    expect(await sql(`SELECT count(*) FROM debtor_transactions`)).toBe('1');
  });
});

describe('who may call the ledger functions', () => {
  const call =
    (name: string, extra: Row = {}) =>
    () =>
      callFunction(name, { p_business_id: STORE_A, ...extra });
  const pay = call('record_debtor_payment', { p_debtor_id: DEPOT_DEBTOR, p_amount: 100 });
  const writeOff = call('write_off_debtor_balance', { p_debtor_id: DEPOT_DEBTOR });
  const credit = call('record_credit_debt', { p_debtor_id: DEPOT_DEBTOR, p_total: 100, p_paid: 0 });
  const create = call('create_debtor_account', { p_name: 'Intruder' });

  it.each([
    ['the owner of another store paying', OWNER_B, pay],
    ['the owner of another store writing off', OWNER_B, writeOff],
    ['the owner of another store owing', OWNER_B, credit],
    ['the owner of another store creating', OWNER_B, create],
    ['a cashier writing off', CASHIER_A, writeOff],
    ['a viewer paying', VIEWER_A, pay],
    ['a viewer creating', VIEWER_A, create],
    ['a seller of another branch paying', MARKET_SELLER_A, pay],
  ])('refuses %s', async (_case, email, attempt) => {
    await signInAs(email);
    const failure = await attempt().then(
      () => null,
      (error: unknown) => error,
    );
    expect(errorKind(failure)).toBe('forbidden');
    expect(await debtorRow(DEPOT_DEBTOR)).toEqual({ current_balance: 5000, status: 'outstanding' });
    expect(await sql(`SELECT count(*) FROM debtors`)).toBe('1');
    expect(await sql(`SELECT count(*) FROM debtor_transactions`)).toBe('0');
  });

  it('lets a cashier of the store receive a payment and the owner write the rest off', async () => {
    await signInAs(CASHIER_A);
    await pay();
    await signInAs(OWNER_A);
    await writeOff();
    expect(await debtorRow(DEPOT_DEBTOR)).toEqual({ current_balance: 0, status: 'written_off' });
  });
});

describe('a desktop ledger pushed by the sync engine', () => {
  it('leaves the cloud ledger equal to the local one, and a second push changes nothing', async () => {
    for (const table of ['sync_queue', 'debtors', 'debtor_transactions', 'debtor_payments']) {
      await execute(`DELETE FROM ${table}`);
    }
    const debtor = await createDebtorLocal(STORE_A, null, 'Okello Hardware', '0772 100200');
    await recordCreditDebtLocal(STORE_A, null, debtor.id, 'sale-1', 50000, 20000);
    await recordCreditDebtLocal(STORE_A, null, debtor.id, 'sale-2', 1234.56, 0);
    await recordDebtorPaymentLocal(
      STORE_A,
      null,
      debtor.id,
      0.56,
      'cash',
      '2024-06-01T08:00:00.000Z',
    );
    await recordDebtorPaymentLocal(STORE_A, null, debtor.id, 1234, 'mobile_money');
    const other = await createDebtorLocal(STORE_A, null, 'Written off client');
    await recordCreditDebtLocal(STORE_A, null, other.id, null, 700, 0);
    await writeOffDebtLocal(STORE_A, null, other.id, 'Gone');

    const engine = createSyncEngine({
      clock: new FakeClock(Date.parse('2024-06-10T09:30:00.000Z')),
      connectivity: new NetworkSwitch(),
      pull: () => Promise.resolve({ pulled: 0, failed: 0, skipped: 0 }),
    });
    expect(await engine.runSync()).toMatchObject({ pushed: 8, failed: 0, pendingAfter: 0 });

    const ledger = (table: string, columns: string) =>
      `SELECT ${columns} FROM ${table} ORDER BY id`;
    const debtorColumns = 'id, name, phone, current_balance, status, idempotency_key';
    const transactionColumns =
      'id, debtor_id, sale_id, transaction_type, amount, paid_amount, balance_amount, status, idempotency_key';
    const paymentColumns = 'id, debtor_id, amount, payment_method, payment_date, idempotency_key';
    const local = async () => [
      await selectAll(ledger('debtors', debtorColumns)),
      await selectAll(ledger('debtor_transactions', transactionColumns)),
      await selectAll(ledger('debtor_payments', paymentColumns)),
    ];
    const inCloud = async () => [
      await rows(ledger(`debtors WHERE id <> '${DEPOT_DEBTOR}'`, debtorColumns)),
      await rows(ledger('debtor_transactions', transactionColumns)),
      await rows(ledger('debtor_payments', paymentColumns)),
    ];
    expect(await inCloud()).toEqual(await local());
    expect(await debtorRow(debtor.id)).toEqual({
      current_balance: 30000,
      status: 'partially_paid',
    });

    // An answer lost on the way back: the whole queue is sent again.
    await execute(`UPDATE sync_queue SET status = 'pending'`);
    expect(await engine.runSync()).toMatchObject({ pushed: 8, failed: 0 });
    expect(await inCloud()).toEqual(await local());
  });
});
