// One business's five lists — products, stock items, product sales, item sales and activity —
// loaded together, kept in memory for a few seconds and in local storage across restarts, so
// screens get a stored copy at once while a fresh one loads.
//
// Announcing a replaced copy: when a caller was handed an earlier copy while a load ran and
// the fresh copy differs from it, the cache raises "korvani:data-changed" once, 50 ms after the
// fresh copy is stored, so screens showing the earlier copy read again. The announcement is
// marked as the cache's own (see isDatasetAnnouncement): the cache does not treat it as a
// change (it neither marks datasets stale nor drops the fresh memo), so the re-reads it causes
// are answered from the memo; listeners that react to changes with work of their own (the
// profile refresh of the authentication context) skip it, so that work cannot raise a change
// that starts the next load and the next announcement.
//
// A load that was running when the cache was invalidated belongs to an older generation: its
// callers still get its answer, but it is neither remembered nor persisted, because it may
// predate the write that caused the invalidation.

import { errorMessage } from '../../lib/errors';
import { DATA_CHANGED_EVENT, raiseWindowEvent } from '../../platform/window-events';

export type DatasetRow = Record<string, unknown>;

export interface BusinessDataset {
  products: DatasetRow[];
  items: DatasetRow[];
  product_sales: DatasetRow[];
  sales: DatasetRow[];
  logs: DatasetRow[];
}

export interface DatasetReads {
  getProducts(businessId: string, limit?: number): Promise<DatasetRow[]>;
  getStockItems(businessId: string, limit?: number): Promise<DatasetRow[]>;
  getProductSalesHistory(businessId: string, limit?: number): Promise<DatasetRow[]>;
  getItemSalesHistory(businessId: string, limit?: number): Promise<DatasetRow[]>;
  getActivityLogs(businessId: string, limit?: number): Promise<DatasetRow[]>;
}

export interface DatasetCacheOptions {
  now?: () => number;
  /** Where copies persist; none when the web view refuses storage. */
  storage?: () => Storage | null;
  announce?: () => void;
  schedule?: (run: () => void, ms: number) => void;
}

export const DATASET_STORAGE_PREFIX = 'korvani:dataset:';
export const DATASET_MEMO_MS = 5000;
export const STALE_WINDOW_MS = 45_000;
export const ANNOUNCE_DELAY_MS = 50;

const ANNOUNCEMENT_ORIGIN = 'dataset-cache';

/** The cache's own "a fresh copy replaced the one you were shown" event. */
export function announceReplacedDataset(): void {
  raiseWindowEvent(DATA_CHANGED_EVENT, { origin: ANNOUNCEMENT_ORIGIN });
}

/** Whether a "korvani:data-changed" event is the cache's announcement rather than a change. */
export function isDatasetAnnouncement(event: Event | undefined): boolean {
  const detail = (event as { detail?: unknown } | undefined)?.detail;
  return (
    typeof detail === 'object' &&
    detail !== null &&
    (detail as { origin?: unknown }).origin === ANNOUNCEMENT_ORIGIN
  );
}

const LIST_LIMIT = 1000;
const ACTIVITY_LIMIT = 120;

export function datasetSize(dataset: BusinessDataset): number {
  return (
    dataset.products.length +
    dataset.items.length +
    dataset.product_sales.length +
    dataset.sales.length +
    dataset.logs.length
  );
}

function browserStorage(): Storage | null {
  try {
    return (globalThis as { localStorage?: Storage }).localStorage ?? null;
  } catch {
    return null;
  }
}

function isRowList(value: unknown): value is DatasetRow[] {
  return Array.isArray(value) && value.every((row) => typeof row === 'object' && row !== null);
}

function parseDataset(text: string): BusinessDataset {
  const parsed = JSON.parse(text) as Partial<Record<keyof BusinessDataset, unknown>>;
  const lists = ['products', 'items', 'product_sales', 'sales', 'logs'] as const;
  for (const list of lists) {
    if (!isRowList(parsed[list])) throw new Error(`the stored copy has no list "${list}"`);
  }
  return parsed as BusinessDataset;
}

interface Load {
  promise: Promise<BusinessDataset>;
  /** The earlier copy a caller was handed while this load ran, if any. */
  served: BusinessDataset | null;
  /** The cache's generation when the load started. */
  generation: number;
}

function sameDataset(a: BusinessDataset, b: BusinessDataset): boolean {
  return a === b || JSON.stringify(a) === JSON.stringify(b);
}

export class DatasetCache {
  readonly #reads: DatasetReads;
  readonly #now: () => number;
  readonly #storage: () => Storage | null;
  readonly #announce: () => void;
  readonly #schedule: (run: () => void, ms: number) => void;
  readonly #memo = new Map<string, { dataset: BusinessDataset; expiresAt: number }>();
  readonly #inFlight = new Map<string, Load>();
  readonly #last = new Map<string, BusinessDataset>();
  readonly #staleSince = new Map<string, number>();
  #announcing = false;
  #generation = 0;

  constructor(reads: DatasetReads, options: DatasetCacheOptions = {}) {
    this.#reads = reads;
    this.#now = options.now ?? Date.now;
    this.#storage = options.storage ?? browserStorage;
    this.#announce = options.announce ?? announceReplacedDataset;
    this.#schedule =
      options.schedule ??
      ((run, ms) => {
        globalThis.setTimeout(run, ms);
      });
  }

  async load(businessId: string): Promise<BusinessDataset> {
    const memo = this.#memo.get(businessId);
    if (memo !== undefined && this.#now() < memo.expiresAt) return memo.dataset;

    const previous = this.#last.get(businessId) ?? this.#persisted(businessId);
    const running = this.#inFlight.get(businessId);
    if (running !== undefined) {
      if (previous === null) return running.promise;
      running.served ??= previous;
      return previous;
    }

    const load = { served: null, generation: this.#generation } as Load;
    load.promise = this.#loadFresh(businessId, load);
    this.#inFlight.set(businessId, load);
    if (previous !== null && !this.#markedStaleRecently(businessId)) {
      load.served = previous;
      // The load goes on in the background; its failure is already handled inside.
      load.promise.catch(() => undefined);
      return previous;
    }
    return load.promise;
  }

  /** Drops the memo of one business (or all) and marks it stale now. */
  invalidate(businessId?: string): void {
    this.#generation += 1;
    if (businessId !== undefined) {
      this.#memo.delete(businessId);
      this.#inFlight.delete(businessId);
      this.#staleSince.set(businessId, this.#now());
      return;
    }
    this.#memo.clear();
    this.#inFlight.clear();
    for (const id of this.#last.keys()) this.#staleSince.set(id, this.#now());
  }

  /** Business data may have changed: everything loaded is stale. */
  readonly onDataChanged = (event?: Event): void => {
    if (this.#announcing || isDatasetAnnouncement(event)) return;
    this.invalidate();
  };

  async #loadFresh(businessId: string, load: Load): Promise<BusinessDataset> {
    try {
      const fresh = await this.#readAll(businessId);
      // Read before an invalidation: good enough for those who waited, too old to keep.
      if (load.generation !== this.#generation) return fresh;
      const kept = this.#last.get(businessId) ?? this.#persisted(businessId);
      if (
        datasetSize(fresh) === 0 &&
        kept !== null &&
        datasetSize(kept) > 0 &&
        this.#markedStaleRecently(businessId)
      ) {
        this.#remember(businessId, kept);
        return kept;
      }
      this.#staleSince.delete(businessId);
      this.#last.set(businessId, fresh);
      this.#persist(businessId, fresh);
      this.#remember(businessId, fresh);
      if (load.served !== null && !sameDataset(load.served, fresh)) {
        this.#schedule(() => this.#announceReplacement(), ANNOUNCE_DELAY_MS);
      }
      return fresh;
    } catch (error) {
      const earlier = this.#last.get(businessId) ?? this.#persisted(businessId);
      if (earlier === null) throw error;
      if (load.generation === this.#generation) this.#remember(businessId, earlier);
      return earlier;
    } finally {
      if (this.#inFlight.get(businessId) === load) this.#inFlight.delete(businessId);
    }
  }

  async #readAll(businessId: string): Promise<BusinessDataset> {
    const reads = this.#reads;
    const [products, items, productSales, sales, logs] = await Promise.all([
      reads.getProducts(businessId, LIST_LIMIT),
      reads.getStockItems(businessId, LIST_LIMIT),
      reads.getProductSalesHistory(businessId, LIST_LIMIT),
      reads.getItemSalesHistory(businessId, LIST_LIMIT),
      reads.getActivityLogs(businessId, ACTIVITY_LIMIT),
    ]);
    return { products, items, product_sales: productSales, sales, logs };
  }

  #announceReplacement(): void {
    this.#announcing = true;
    try {
      this.#announce();
    } finally {
      this.#announcing = false;
    }
  }

  #remember(businessId: string, dataset: BusinessDataset): void {
    this.#memo.set(businessId, { dataset, expiresAt: this.#now() + DATASET_MEMO_MS });
  }

  #markedStaleRecently(businessId: string): boolean {
    const since = this.#staleSince.get(businessId);
    return since !== undefined && this.#now() - since < STALE_WINDOW_MS;
  }

  #persisted(businessId: string): BusinessDataset | null {
    try {
      const text = this.#storage()?.getItem(DATASET_STORAGE_PREFIX + businessId) ?? null;
      return text === null ? null : parseDataset(text);
    } catch (error) {
      console.warn('[data-selectors] failed to load persisted dataset:', errorMessage(error));
      return null;
    }
  }

  #persist(businessId: string, dataset: BusinessDataset): void {
    try {
      this.#storage()?.setItem(DATASET_STORAGE_PREFIX + businessId, JSON.stringify(dataset));
    } catch (error) {
      console.warn('[data-selectors] failed to persist dataset:', errorMessage(error));
    }
  }
}

/** Listens for changes on the window, when there is one. */
export function followDataChanges(cache: DatasetCache): void {
  const candidate = (globalThis as { window?: unknown }).window;
  if (typeof candidate !== 'object' || candidate === null) return;
  const target = candidate as Partial<EventTarget>;
  if (typeof target.addEventListener !== 'function') return;
  target.addEventListener(DATA_CHANGED_EVENT, cache.onDataChanged);
}
