// @vitest-environment jsdom
// One change of business data must cause a bounded amount of work. Two screens re-read the
// store's dataset on every change event (as the notification bell does, once through its own
// listener and once through live refresh), and the authentication context re-reads the profile
// 5 s after the last change it hears. The cache's announcement of a replaced copy, and the
// profile refresh's own event, must not feed each other into an endless cycle.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DatasetCache, followDataChanges, type DatasetRow } from '../../data/dataset/dataset-cache';
import { cloudOrganisation, type Business } from '../../admin/organisation';
import { DATA_CHANGED_EVENT, emitDataChanged } from '../../platform/window-events';
import { AuthController } from './auth-controller';
import type { AuthEnvironment } from './environment';
import { writeStoredProfile } from './stored-state';
import type { UserProfile } from './types';

const STORE = 'store-kato';

const PROFILE: UserProfile = {
  uid: 'u-grace',
  email: 'grace@kato.example',
  displayName: 'Grace Kato',
  role: 'store_manager',
  businessId: STORE,
  branchId: null,
  businessName: 'Kato Hardware',
  status: 'active',
  createdAt: '2024-01-01T00:00:00.000Z',
  deletedAt: null,
};

const BUSINESS = {
  id: STORE,
  name: 'Kato Hardware',
  deletedAt: null,
} as unknown as Business;

// Web mode in a page that is online; the profile and store reads are the cloud's, answered
// here so that the test controls time alone.
const ENV: AuthEnvironment = {
  isDesktop: () => false,
  isOnline: () => true,
  currentPath: () => '/dashboard',
  replacePage: () => undefined,
};

let controller: AuthController;
const cleanups: (() => void)[] = [];

beforeEach(() => {
  vi.useFakeTimers();
  for (const level of ['info', 'warn'] as const) {
    vi.spyOn(console, level).mockImplementation(() => undefined);
  }
});

afterEach(() => {
  controller?.stop();
  for (const cleanup of cleanups.splice(0)) cleanup();
  vi.useRealTimers();
  localStorage.clear();
  sessionStorage.clear();
});

function listen(handler: () => void): void {
  window.addEventListener(DATA_CHANGED_EVENT, handler);
  cleanups.push(() => window.removeEventListener(DATA_CHANGED_EVENT, handler));
}

describe('one change of business data', () => {
  it('causes one profile refresh and two dataset loads, not an endless cycle', async () => {
    let stock = 40;
    let loads = 0;
    const rows = () => Promise.resolve([] as DatasetRow[]);
    const cache = new DatasetCache({
      getProducts: rows,
      getStockItems: () => {
        loads += 1;
        return Promise.resolve([{ id: 'sheets', name: 'Iron sheets', quantity: stock }]);
      },
      getProductSalesHistory: rows,
      getItemSalesHistory: rows,
      getActivityLogs: rows,
    });
    const stopFollowing = (() => {
      followDataChanges(cache);
      return () => window.removeEventListener(DATA_CHANGED_EVENT, cache.onDataChanged);
    })();
    cleanups.push(stopFollowing);
    // Two consumers in the same dispatch: the second is handed the earlier copy while the
    // first waits for the fresh one.
    const shown: number[][] = [[], []];
    for (const consumer of [0, 1]) {
      listen(() => {
        void cache.load(STORE).then((dataset) => {
          shown[consumer]!.push(dataset.items[0]?.quantity as number);
        });
      });
    }

    const profileReads = vi
      .spyOn(cloudOrganisation, 'getUserProfileByUid')
      .mockResolvedValue(PROFILE);
    vi.spyOn(cloudOrganisation, 'getBusiness').mockResolvedValue(BUSINESS);
    writeStoredProfile(PROFILE);
    controller = new AuthController(ENV);
    await controller.start();
    await cache.load(STORE);
    await vi.advanceTimersByTimeAsync(30_000);
    loads = 0;
    profileReads.mockClear();
    for (const list of shown) list.length = 0;

    // A sale elsewhere lowers the stock, and the change is announced.
    stock = 38;
    emitDataChanged();
    await vi.advanceTimersByTimeAsync(60_000);

    expect(profileReads).toHaveBeenCalledTimes(1);
    // One load for the change, one for the profile refresh's event that follows it 5 s later.
    expect(loads).toBe(2);
    // The consumer handed the earlier copy was told to read again and now shows the new stock.
    expect(shown.map((list) => list.at(-1))).toEqual([38, 38]);
  });
});
