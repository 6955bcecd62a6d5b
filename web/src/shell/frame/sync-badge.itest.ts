// @vitest-environment jsdom
// The desktop sync badge against a real korvani-desktop bridge server (SQLite) and a real
// korvani-cloud: an offline sale shows as one pending change, and "Sync Now" delivers it; work
// that cannot go out without an online sign-in, or that failed for good, stays in view.
import { act, cleanup, render, screen, waitFor } from '@testing-library/react';
import { createElement } from 'react';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { startBridgeServer, type BridgeServer } from '../../../tests/support/bridge-server';
import { startCloudServer, type CloudServer } from '../../../tests/support/cloud-server';
import { sellOffline } from '../../../tests/support/offline-sale';
import {
  CASHIER_A,
  STORE_A,
  psql,
  seedStores,
  signInAs,
  signOut,
  type StoreUsers,
} from '../../../tests/support/sync-world';
import { registerDomainPushHandlers } from '../../data/facade/push-handlers';
import { execute } from '../../store/db';
import { enqueue } from '../../platform/queue/queue';
import { ToastProvider } from '../../ui';
import { DEVICE_ID_KEY } from '../../platform/device-id';
import { SyncBadge } from './SyncBadge';

registerDomainPushHandlers();

const ITEM = { id: 'item-cement', businessId: STORE_A, name: 'Cement 50kg', price: 32_000 };

let cloud: CloudServer;
let bridge: BridgeServer;
let users: StoreUsers;

beforeAll(async () => {
  cloud = await startCloudServer();
  users = await seedStores(cloud);
  bridge = await startBridgeServer();
  localStorage.setItem(DEVICE_ID_KEY, '0b6c3f1e-8d2a-4e57-9c1b-7a5e2d4f8c90');
  vi.spyOn(console, 'info').mockImplementation(() => undefined);
  await psql(
    cloud.databaseUrl,
    `INSERT INTO stock_items (id, "businessId", name, price, quantity)
     VALUES ('${ITEM.id}', '${STORE_A}', '${ITEM.name}', ${ITEM.price}, 100)`,
  );
  await execute(
    `INSERT INTO stock_items (id, businessId, name, price, quantity) VALUES (?, ?, ?, ?, ?)`,
    [ITEM.id, STORE_A, ITEM.name, ITEM.price, 100],
  );
  await signInAs(CASHIER_A);
});

afterAll(async () => {
  cleanup();
  await bridge?.stop();
  await cloud?.stop();
});

describe('the desktop sync badge', () => {
  it('shows an offline sale as pending and delivers it with "Sync Now"', async () => {
    await sellOffline({ execute, enqueue }, ITEM, 4, users.cashierA);
    render(createElement(ToastProvider, null, createElement(SyncBadge)));
    await screen.findByText('1 pending', undefined, { timeout: 15_000 });
    expect(screen.getByText('1 pending').title).toBe('1 offline change waiting to reach the cloud');
    expect(screen.getByText('Not synced yet')).toBeTruthy();

    act(() => screen.getByRole('button', { name: 'Sync Now' }).click());
    await screen.findByText('All changes synced', { exact: false }, { timeout: 30_000 });
    await waitFor(() => expect(screen.queryByText('1 pending')).toBeNull());
    expect(screen.getByText('Synced just now')).toBeTruthy();
    const cloudQuantity = await psql(
      cloud.databaseUrl,
      `SELECT quantity FROM stock_items WHERE id = '${ITEM.id}'`,
    );
    expect(Number(cloudQuantity)).toBe(96);
  });

  it('asks for an online sign-in while work waits for one, and keeps failed work in view', async () => {
    cleanup();
    await signOut();
    await sellOffline({ execute, enqueue }, ITEM, 2, users.cashierA);
    render(createElement(ToastProvider, null, createElement(SyncBadge)));
    act(() => screen.getByRole('button', { name: 'Sync Now' }).click());
    await screen.findByText('Sign in online to send your offline work.', undefined, {
      timeout: 30_000,
    });

    await execute(`UPDATE sync_queue SET status = 'failed', attempts = 5 WHERE status = 'pending'`);
    act(() => {
      window.dispatchEvent(new Event('korvani:data-changed'));
    });
    const failed = await screen.findByText('1 not sent');
    expect(failed.title).toBe(
      '1 change could not be sent to the cloud. An administrator can retry or discard it on the Sync Queue screen.',
    );
    await signInAs(CASHIER_A);
  });
});
