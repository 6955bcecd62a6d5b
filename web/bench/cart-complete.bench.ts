// How long "Complete sale" takes in desktop mode for a cart of 20 lines, against the same SQL run
// straight on SQLite in C++.
//
//   BM_CartComplete_Direct: every bridge command one completion sent (recorded from the page: the
//     key look-up, the reads of each line's item and units, and the one batch of every
//     deduction, sale row and activity entry with the cart's queued change), replayed by
//     build/bench/statement_replay with prepared statements on a copy of the same database file
//     as it stood before that completion.
//   BM_CartComplete_Facade: the sale screen's completion (`recordCartSale` of the data-source
//     facade with the input the screen builds) through a real korvani-desktop bridge server;
//     each round a new sale key.
//
// The stock is large enough that no round runs short. Both sides are checked: the stock down by
// what each completion sold, 20 sale rows, 20 activity entries and one queued change per
// completion, so a run that skips work cannot look fast.
import { execFile } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { performance } from 'node:perf_hooks';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import {
  desktopBinary,
  installedBridge,
  startBridgeServer,
  type BridgeServer,
} from '../tests/support/bridge-server';
import { installWebView } from '../tests/support/web-view';
import { dataSource } from '../src/data/facade';
import { DEVICE_ID_KEY } from '../src/platform/device-id';
import { execute, selectOne } from '../src/store/db';
import {
  addItemLine,
  saleKeyFor,
  type CartLine,
  type Sellable,
} from '../src/trade/sales/screen/cart';
import { cartSaleInput, type Seller } from '../src/trade/sales/screen/cart-save';
import { EMPTY_PAYMENT } from '../src/trade/sales/screen/cart';
import { itemAsSellable, sellableItems } from '../src/trade/sales/screen/sale-lists';
import { CallProfile } from './call-profile';
import { median, writeBenchmarkJson } from './drain-output';

const run = promisify(execFile);
const webDir = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const OUT_DIR = resolve(webDir, process.env.KORVANI_BENCH_OUT ?? '../build/bench-results');
const ROUNDS = Number(process.env.KORVANI_CART_ROUNDS ?? 21);
const LINES = 20;
const STORE = 'store-bench';
const DEVICE = '0d6c3a1e-7b52-4f9a-8e21-c4b7d9a03f58';
const STOCK = 1_000_000_000;
const SELLER: Seller = {
  businessId: STORE,
  branchId: null,
  staffName: 'Amina',
  staffUid: 'u-amina',
};

function replayBinary(): string {
  return (
    process.env.KORVANI_STATEMENT_REPLAY_BIN ??
    resolve(dirname(desktopBinary()), '../bench/statement_replay')
  );
}

let bridge: BridgeServer;
let workDir: string;

beforeAll(async () => {
  if (!Number.isInteger(ROUNDS) || ROUNDS <= 0) {
    throw new Error(`KORVANI_CART_ROUNDS must be a positive whole number, not "${ROUNDS}"`);
  }
  const view = installWebView();
  view.storage.setItem(DEVICE_ID_KEY, DEVICE);
  // One log line per queued change would bury the results.
  vi.spyOn(console, 'info').mockImplementation(() => undefined);
  bridge = await startBridgeServer();
  workDir = mkdtempSync(join(tmpdir(), 'korvani-cart-'));
  await seedStore();
}, 120_000);

afterAll(async () => {
  await bridge?.stop();
  if (workDir) rmSync(workDir, { recursive: true, force: true });
});

/** 20 stock items; every other one also sold by the carton of 12, each unit with its price. */
async function seedStore(): Promise<void> {
  for (let n = 0; n < LINES; n += 1) {
    const id = `item-${String(n).padStart(2, '0')}`;
    await execute(
      `INSERT INTO stock_items (id, businessId, name, category, price, purchasePrice, quantity,
         unit, baseUnit, updatedAt)
       VALUES (?, ?, ?, 'hardware', ?, ?, ?, 'Piece', 'Piece', '2024-01-01T00:00:00.000Z')`,
      [id, STORE, `Item ${String(n).padStart(2, '0')}`, 500 + n, 400 + n, STOCK],
    );
    if (n % 2 === 0) {
      await execute(
        `INSERT INTO product_units (id, businessId, stockItemId, unitName, conversionToSmallestUnit,
           sellingPrice, isSmallestUnit, isDefaultSalesUnit, isDefaultPurchaseUnit)
         VALUES (?, ?, ?, 'Piece', 1, ?, 1, 1, 0), (?, ?, ?, 'Carton', 12, ?, 0, 0, 1)`,
        [`${id}-piece`, STORE, id, 500 + n, `${id}-carton`, STORE, id, 5_500 + n],
      );
    }
  }
}

/** The cart as the screen builds it from the catalogue it reads: two of each item. */
async function buildCart(): Promise<{ lines: CartLine[]; items: Map<string, Sellable> }> {
  const items = sellableItems(await dataSource.getAllStockItems(STORE)).map(itemAsSellable);
  expect(items).toHaveLength(LINES);
  const lines: CartLine[] = [];
  for (const item of items) {
    const unit = (item.units ?? []).length > 0 ? 'Carton' : 'Piece';
    const added = addItemLine(item, 'item', unit, '2', lines, lines.length);
    if (!added.ok) throw new Error(added.message);
    lines.push(added.line);
  }
  return { lines, items: new Map(items.map((item) => [item.id, item])) };
}

/** One "Complete sale" of a paid cart, timed until the cart is recorded. */
async function completeSale(
  lines: readonly CartLine[],
  items: ReadonlyMap<string, Sellable>,
  saleNumber: number,
): Promise<number> {
  const soldAtMs = 1_700_000_000_000 + saleNumber;
  const total = lines.reduce((sum, line) => sum + line.unitPrice * line.soldQuantity, 0);
  const cart = {
    saleKey: saleKeyFor(SELLER.staffUid, soldAtMs),
    lines: [...lines],
    payment: { ...EMPTY_PAYMENT, clientName: 'Walk-in' },
    amountPaid: total,
    soldAtMs,
  };
  const input = cartSaleInput(cart, SELLER, (line) => items.get(line.refId) ?? null);
  const started = performance.now();
  const result = await dataSource.recordCartSale(input);
  const ms = performance.now() - started;
  expect(result.status).toBe('ok');
  expect(result.lines).toHaveLength(LINES);
  return ms;
}

interface Recorded {
  cmd: string;
  args: unknown;
}

/** Runs `work` with every bridge command and its arguments recorded. */
async function recordingCommands(work: () => Promise<unknown>): Promise<Recorded[]> {
  const bridgeBefore = installedBridge();
  const recorded: Recorded[] = [];
  globalThis.__KORVANI_BRIDGE__ = {
    invoke(cmd, args) {
      recorded.push({ cmd, args: structuredClone(args) });
      return bridgeBefore.invoke(cmd, args);
    },
    channel: (onMessage, onEnd) => bridgeBefore.channel(onMessage, onEnd),
  };
  try {
    await work();
  } finally {
    globalThis.__KORVANI_BRIDGE__ = bridgeBefore;
  }
  return recorded;
}

interface Totals {
  sales: number;
  keys: number;
  stock: number;
  activity: number;
  changes: number;
}

const PROBES = {
  sales: 'SELECT count(*) FROM item_sales',
  keys: 'SELECT count(DISTINCT client_transaction_id) FROM item_sales',
  stock: 'SELECT total(quantity) FROM stock_items',
  activity: 'SELECT count(*) FROM activity_logs',
  changes: 'SELECT count(*) FROM sync_queue',
} as const satisfies Record<keyof Totals, string>;

async function totals(): Promise<Totals> {
  const read = async (sql: string) => Number(Object.values((await selectOne(sql)) ?? {})[0]);
  return {
    sales: await read(PROBES.sales),
    keys: await read(PROBES.keys),
    stock: await read(PROBES.stock),
    activity: await read(PROBES.activity),
    changes: await read(PROBES.changes),
  };
}

/** What `completions` completions of the cart leave behind. */
function afterCompletions(before: Totals, completions: number, sold: number): Totals {
  const rows = LINES * completions;
  return {
    sales: before.sales + rows,
    keys: before.keys + rows,
    stock: before.stock - sold * completions,
    activity: before.activity + rows,
    changes: before.changes + completions,
  };
}

interface Replayed {
  medianMs: number;
  commands: number;
  statements: number;
  rowsRead: number;
  probes: { sql: string; before: number; after: number }[];
}

async function replayDirectly(template: string, commands: Recorded[]): Promise<Replayed> {
  const file = join(workDir, 'commands.json');
  writeFileSync(file, JSON.stringify(commands));
  const probeArgs = Object.values(PROBES).flatMap((sql) => ['--probe', sql]);
  const { stdout } = await run(
    replayBinary(),
    [
      'replay',
      '--database',
      template,
      '--commands',
      file,
      '--rounds',
      String(ROUNDS),
      ...probeArgs,
    ],
    { maxBuffer: 16 * 1024 * 1024 },
  );
  return JSON.parse(stdout) as Replayed;
}

function probeTotals(replayed: Replayed, side: 'before' | 'after'): Totals {
  const value = (sql: string) => replayed.probes.find((probe) => probe.sql === sql)?.[side];
  return {
    sales: Number(value(PROBES.sales)),
    keys: Number(value(PROBES.keys)),
    stock: Number(value(PROBES.stock)),
    activity: Number(value(PROBES.activity)),
    changes: Number(value(PROBES.changes)),
  };
}

describe('completing a 20-line cart in desktop mode', () => {
  it('compares the facade through the bridge with the same statements on SQLite', async () => {
    const { lines, items } = await buildCart();
    const sold = lines.reduce((sum, line) => sum + line.quantity, 0);
    let sale = 0;
    // The first completion opens the database's statements and pages; it is not counted.
    await completeSale(lines, items, (sale += 1));

    // The database as it stands before the recorded completion is what the replay starts from.
    const template = join(workDir, 'template.db');
    await run(replayBinary(), ['snapshot', join(bridge.configDir, 'korvani-local.db'), template]);
    const before = await totals();
    const commands = await recordingCommands(() => completeSale(lines, items, (sale += 1)));
    const replayable = ['plugin:sql|select', 'plugin:sql|execute', 'plugin:sql|batch'];
    expect(commands.filter((command) => !replayable.includes(command.cmd))).toEqual([]);

    const profile = new CallProfile();
    profile.start();
    const times: number[] = [];
    for (let round = 0; round < ROUNDS; round += 1) {
      times.push(await completeSale(lines, items, (sale += 1)));
    }
    profile.stop();
    expect(await totals()).toEqual(afterCompletions(before, ROUNDS + 1, sold));
    const facadeMs = median(times);

    const direct = await replayDirectly(template, commands);
    const directBefore = probeTotals(direct, 'before');
    expect(directBefore).toEqual(before);
    expect(probeTotals(direct, 'after')).toEqual(afterCompletions(directBefore, 1, sold));

    const path = writeBenchmarkJson(OUT_DIR, 'bench_cart_complete.json', LINES, [
      { name: 'BM_CartComplete_Direct', ms: direct.medianMs },
      { name: 'BM_CartComplete_Facade', ms: facadeMs },
    ]);
    console.log(profile.report(ROUNDS));
    console.log(
      `[bench] completing a ${LINES}-line cart: facade ${facadeMs.toFixed(2)} ms, direct ` +
        `${direct.medianMs.toFixed(2)} ms (${direct.commands} commands, ${direct.statements} ` +
        `statements, ${direct.rowsRead} rows read), ratio ${(facadeMs / direct.medianMs).toFixed(2)}x ` +
        `(${path})`,
    );
  }, 600_000);
});
