import { describe, expect, it, vi } from 'vitest';
import { openDesktopSessions } from '../../../tests/support/desktop-session';
import { eventNames } from '../../../tests/support/web-view';
import { execute, selectAll, selectOne } from '../../store/db';
import {
  MAX_RETRY_ATTEMPTS,
  STALE_SYNCING_MESSAGE,
  decryptQueuedPassword,
  enqueue,
  getPending,
  markFailed,
  markFailedTerminal,
  markSynced,
  markSyncing,
  pendingCount,
  purgeSynced,
  readPayload,
  resetStaleSyncingRows,
  type SyncQueueRow,
} from './queue';

const DEVICE = '9c1d7e52-3f0a-4e8b-8d1e-5b7a2c9f0e11';
const T0 = Date.parse('2024-06-10T09:30:00.000Z');
const MINUTE = 60_000;
const DAY = 86_400_000;

const desktop = openDesktopSessions({ device: DEVICE, emptyTables: ['sync_queue'] });

function atTime(ms: number): void {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(ms);
}

async function rows(): Promise<SyncQueueRow[]> {
  return selectAll<SyncQueueRow>('SELECT * FROM sync_queue ORDER BY id');
}

async function row(id: number): Promise<SyncQueueRow> {
  const found = await selectOne<SyncQueueRow>('SELECT * FROM sync_queue WHERE id = ?', [id]);
  if (found === null) throw new Error(`no sync_queue row ${id}`);
  return found;
}

/** Enqueues one change per row id and returns the new queue ids, oldest first. */
async function enqueueRows(...rowIds: string[]): Promise<number[]> {
  for (const rowId of rowIds) await enqueue('UPDATE_PRODUCT', 'products', rowId, { id: rowId });
  return (await rows()).slice(-rowIds.length).map((queued) => queued.id);
}

async function pendingIds(): Promise<number[]> {
  return (await getPending()).map((pending) => pending.id);
}

describe('enqueue', () => {
  it('stores a pending change with its metadata, logs it and announces it', async () => {
    atTime(T0);
    await enqueue('ADD_PRODUCT', 'products', 'p-1', {
      id: 'p-1',
      name: 'Cement 50kg',
      quantity: 40,
      idempotencyKey: 'k-add-p-1',
    });

    const [stored] = await rows();
    expect(stored).toMatchObject({
      type: 'ADD_PRODUCT',
      table_name: 'products',
      row_id: 'p-1',
      timestamp: '2024-06-10T09:30:00.000Z',
      device_id: DEVICE,
      status: 'pending',
      attempts: 0,
      last_attempt_at: null,
      synced_at: null,
      checkpoint_id: 'k-add-p-1',
      batch_id: null,
      operation_order: T0,
      dependency_order: null,
      last_error: null,
    });
    expect(readPayload(stored!)).toEqual({
      device_id: DEVICE,
      client_created_at: '2024-06-10T09:30:00.000Z',
      client_transaction_id: 'k-add-p-1',
      id: 'p-1',
      name: 'Cement 50kg',
      quantity: 40,
      idempotencyKey: 'k-add-p-1',
    });
    expect(desktop.info).toHaveBeenCalledWith(
      '[offline] sync_queue enqueue: type=ADD_PRODUCT table=products rowId=p-1',
    );
    expect(eventNames(desktop.view)).toEqual(['korvani:data-changed']);
  });

  it.each([
    ['the idempotency key', { idempotencyKey: 'k1' }, 'k1'],
    [
      'the caller transaction id over the key',
      { clientTransactionId: 'c1', idempotencyKey: 'k1' },
      'c1',
    ],
    ['a numeric transaction id, as text', { client_transaction_id: 77 }, '77'],
    ['type, table and row id without any key', { price: 5 }, 'UPDATE_PRODUCT:products:p-9'],
  ])('uses %s as client transaction id and checkpoint', async (_name, payload, expected) => {
    await enqueue('UPDATE_PRODUCT', 'products', 'p-9', payload);
    const [stored] = await rows();
    expect(stored?.checkpoint_id).toBe(expected);
    expect(readPayload(stored!).client_transaction_id).toBe(expected);
  });

  it('keeps caller metadata of the same name', async () => {
    await enqueue('LOG_ACTIVITY', 'activity_logs', 'a-1', {
      device_id: 'device-of-origin',
      client_created_at: '2024-01-01T00:00:00.000Z',
    });
    const [stored] = await rows();
    expect(stored?.device_id).toBe(DEVICE);
    expect(readPayload(stored!)).toMatchObject({
      device_id: 'device-of-origin',
      client_created_at: '2024-01-01T00:00:00.000Z',
    });
  });

  it('fails to its caller and announces nothing when the row cannot be stored', async () => {
    const bridge = globalThis.__KORVANI_BRIDGE__;
    globalThis.__KORVANI_BRIDGE__ = undefined;
    try {
      await expect(enqueue('DELETE_PRODUCT', 'products', 'p-1', { id: 'p-1' })).rejects.toThrow(
        /bridge is not available/,
      );
    } finally {
      globalThis.__KORVANI_BRIDGE__ = bridge;
    }
    expect(eventNames(desktop.view)).toEqual([]);
    expect(await rows()).toEqual([]);
  });
});

describe('initial passwords in queued changes', () => {
  const staff = {
    uid: 'local-1',
    email: 'cashier@shop.example',
    password: 'Initial-Pass-9',
    role: 'cashier',
    status: 'active',
  };

  it('are stored sealed, opened for the push, and dropped once synced', async () => {
    await enqueue('CREATE_USER', 'users', 'local-1', staff);
    const [queued] = await rows();
    expect(queued?.payload).not.toContain('Initial-Pass-9');
    await expect(decryptQueuedPassword(queued!)).resolves.toBe('Initial-Pass-9');

    await markSyncing(queued!.id, 'batch-1');
    await markSynced(queued!.id);

    const synced = await row(queued!.id);
    const payload = readPayload(synced);
    expect(payload).not.toHaveProperty('password');
    expect(payload).toMatchObject({
      uid: 'local-1',
      email: 'cashier@shop.example',
      role: 'cashier',
    });
    await expect(decryptQueuedPassword(synced)).resolves.toBe('');
  });

  it('cannot be opened with another device id', async () => {
    await enqueue('CREATE_USER', 'users', 'local-1', staff);
    const [queued] = await rows();
    await expect(decryptQueuedPassword({ ...queued!, device_id: 'another-device' })).resolves.toBe(
      '',
    );
  });

  it('leave payloads without a password untouched when synced', async () => {
    const [id] = await enqueueRows('p-1');
    const before = (await row(id!)).payload;
    await markSynced(id!);
    expect((await row(id!)).payload).toBe(before);
  });
});

describe('attempts and failures', () => {
  it('retries a change until the attempt limit, then keeps it visible but out of the push', async () => {
    const [id, other] = await enqueueRows('p-1', 'p-2');
    atTime(T0);

    for (let attempt = 1; attempt <= MAX_RETRY_ATTEMPTS; attempt += 1) {
      expect(await pendingIds()).toEqual([id, other]);
      await markSyncing(id!, `batch-${attempt}`);
      expect(await row(id!)).toMatchObject({ status: 'syncing', last_error: null });
      await markFailed(id!, `timeout #${attempt}`);
    }

    expect(await row(id!)).toMatchObject({
      status: 'failed',
      attempts: 5,
      batch_id: 'batch-5',
      last_error: 'timeout #5',
      last_attempt_at: new Date(T0).toISOString(),
    });
    expect(await pendingIds()).toEqual([other]);
    expect(await pendingCount()).toBe(1);
  });

  it('gives up on a final failure at once', async () => {
    const [id] = await enqueueRows('p-1');
    await markSyncing(id!, 'batch-1');
    await markFailedTerminal(id!, '[terminal] Stock changed while you were offline.');

    expect(await row(id!)).toMatchObject({
      status: 'failed',
      attempts: MAX_RETRY_ATTEMPTS,
      last_error: '[terminal] Stock changed while you were offline.',
    });
    expect(await pendingCount()).toBe(0);
  });

  it('stores the first 500 characters of a long error', async () => {
    const [retry, final] = await enqueueRows('p-1', 'p-2');
    const long = 'E'.repeat(500) + 'tail'.repeat(375);
    await markFailed(retry!, long);
    await markFailedTerminal(final!, long);
    expect((await row(retry!)).last_error).toBe('E'.repeat(500));
    expect((await row(final!)).last_error).toBe('E'.repeat(500));
  });

  it('records a delivered change', async () => {
    const [id] = await enqueueRows('p-1');
    await markFailed(id!, 'offline');
    atTime(T0);
    await markSynced(id!);
    expect(await row(id!)).toMatchObject({
      status: 'synced',
      synced_at: new Date(T0).toISOString(),
      last_error: null,
    });
    expect(await pendingCount()).toBe(0);
  });
});

describe('reading pending changes', () => {
  it('returns pending, syncing and retryable rows oldest first, up to the limit', async () => {
    const [a, b, c, d, e] = await enqueueRows('p-1', 'p-2', 'p-3', 'p-4', 'p-5');
    await markSyncing(b!, 'batch-1');
    await markFailed(c!, 'offline');
    await markSynced(d!);
    await markFailedTerminal(e!, 'bad data');

    expect(await pendingIds()).toEqual([a, b, c]);
    expect((await getPending(2)).map((pending) => pending.id)).toEqual([a, b]);
    expect(await getPending(0)).toEqual([]);
    expect(await pendingCount()).toBe(3);
  });

  it('counts nothing in an empty queue', async () => {
    await expect(pendingCount()).resolves.toBe(0);
    await expect(getPending()).resolves.toEqual([]);
  });
});

describe('housekeeping', () => {
  it('purges only delivered changes older than the given days', async () => {
    const ages: [string, number][] = [
      ['synced-8d', 8 * DAY],
      ['synced-6d', 6 * DAY],
      ['pending-30d', 30 * DAY],
      ['failed-30d', 30 * DAY],
      ['terminal-30d', 30 * DAY],
      ['syncing-30d', 30 * DAY],
    ];
    for (const [rowId, age] of ages) {
      atTime(T0 - age);
      await enqueue('UPDATE_PRODUCT', 'products', rowId, {});
    }
    const ids = new Map((await rows()).map((queued) => [queued.row_id, queued.id]));
    const idOf = (rowId: string) => ids.get(rowId)!;
    await markSynced(idOf('synced-8d'));
    await markSynced(idOf('synced-6d'));
    await markFailed(idOf('failed-30d'), 'offline');
    await markFailedTerminal(idOf('terminal-30d'), 'bad');
    await markSyncing(idOf('syncing-30d'), 'batch-1');
    atTime(T0);

    await purgeSynced();
    expect((await rows()).map((queued) => queued.row_id)).toEqual([
      'synced-6d',
      'pending-30d',
      'failed-30d',
      'terminal-30d',
      'syncing-30d',
    ]);

    await purgeSynced(5);
    expect((await rows()).map((queued) => queued.row_id)).not.toContain('synced-6d');
  });

  it('returns interrupted pushes to pending once they are stale', async () => {
    atTime(T0 - 60 * MINUTE);
    const [stale, fresh, neverAttempted, failed] = await enqueueRows('p-1', 'p-2', 'p-3', 'p-4');
    atTime(T0 - 11 * MINUTE);
    await markSyncing(stale!, 'batch-1');
    await markSyncing(failed!, 'batch-1');
    await markFailed(failed!, 'offline');
    atTime(T0 - 2 * MINUTE);
    await markSyncing(fresh!, 'batch-2');
    // A row taken by a version that did not record the attempt time.
    await execute("UPDATE sync_queue SET status = 'syncing', last_attempt_at = NULL WHERE id = ?", [
      neverAttempted,
    ]);
    atTime(T0);

    await resetStaleSyncingRows();
    expect(await row(stale!)).toMatchObject({
      status: 'pending',
      last_error: STALE_SYNCING_MESSAGE,
    });
    expect(await row(neverAttempted!)).toMatchObject({ status: 'pending' });
    expect(await row(fresh!)).toMatchObject({ status: 'syncing', last_error: null });
    expect(await row(failed!)).toMatchObject({ status: 'failed', last_error: 'offline' });

    await resetStaleSyncingRows(0);
    expect(await row(fresh!)).toMatchObject({
      status: 'pending',
      last_error: 'Sync was interrupted and will resume automatically.',
    });
  });
});
