import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import {
  recordCommands,
  startBridgeServer,
  type BridgeServer,
} from '../../tests/support/bridge-server';
import { freshStore, linesAt } from '../../tests/support/store';
import type { SqlValue } from './db';

let server: BridgeServer | undefined;
const cleanups: (() => void)[] = [];

afterEach(async () => {
  await server?.stop();
  server = undefined;
  for (const cleanup of cleanups.splice(0)) cleanup();
});

async function withServer(configDir?: string) {
  server = await startBridgeServer(configDir === undefined ? {} : { configDir });
  return server;
}

describe('opening the local database', () => {
  it('fails without a bridge, and a later call opens once a bridge is there', async () => {
    const store = await freshStore();
    await expect(store.getDb()).rejects.toThrow(
      new Error('SQLite plugin is unavailable in this environment.'),
    );
    expect(linesAt(store.log, 'error')[0]).toMatch(/^\[sqlite-client\] /);

    await withServer();
    await expect(store.getDb()).resolves.toBeDefined();
    expect(linesAt(store.log, 'info')).toContain('[sqlite-client] local database ready');
  });

  it('shares one open between callers that arrive together', async () => {
    await withServer();
    const commands = recordCommands();
    const store = await freshStore();

    const [all, one] = await Promise.all([
      store.selectAll('SELECT 1 AS n'),
      store.selectOne('SELECT 2 AS n'),
    ]);
    await store.execute('PRAGMA user_version');

    expect(all).toEqual([{ n: 1 }]);
    expect(one).toEqual({ n: 2 });
    expect(commands.filter((cmd) => cmd === 'plugin:sql|load')).toHaveLength(1);
  });

  it('reports a folder that cannot be made, then opens once it can', async () => {
    const root = mkdtempSync(join(tmpdir(), 'korvani-blocked-'));
    cleanups.push(() => rmSync(root, { recursive: true, force: true }));
    const blocker = join(root, 'blocker');
    writeFileSync(blocker, 'a file where a folder should be');
    await withServer(join(blocker, 'config'));
    const store = await freshStore();

    const failure = await store.getDb().catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toMatch(/^Could not open local database: \S/);
    expect(linesAt(store.log, 'error')).toContain('[sqlite-client] Database.load failed');

    rmSync(blocker);
    mkdirSync(blocker);
    await expect(store.selectOne('SELECT 1 AS n')).resolves.toEqual({ n: 1 });
  });

  it('runs with write-ahead logging and foreign keys on', async () => {
    await withServer();
    const store = await freshStore();
    await expect(store.selectOne('PRAGMA journal_mode')).resolves.toEqual({ journal_mode: 'wal' });
    // Several reads, since the host may serve them from different pooled connections.
    for (let i = 0; i < 4; i += 1) {
      await expect(store.selectOne('PRAGMA foreign_keys')).resolves.toEqual({ foreign_keys: 1 });
    }
  });
});

describe('statements', () => {
  it('binds missing values as NULL', async () => {
    await withServer();
    const store = await freshStore();
    const values: SqlValue[] = ['text', undefined];
    values[3] = 7; // leaves a hole at index 2

    await expect(
      store.selectOne(
        'SELECT typeof(?) AS a, typeof(?) AS b, typeof(?) AS c, typeof(?) AS d',
        values,
      ),
    ).resolves.toEqual({ a: 'text', b: 'null', c: 'null', d: 'integer' });
  });

  it('answers null and an empty list when nothing matches', async () => {
    await withServer();
    const store = await freshStore();
    const query = 'SELECT * FROM system WHERE key = ?';
    await expect(store.selectOne(query, ['none'])).resolves.toBeNull();
    await expect(store.selectAll(query, ['none'])).resolves.toEqual([]);
  });

  it.each([
    ['execute', 'execute failed'],
    ['selectAll', 'select failed'],
  ] as const)(
    '%s rejects with an Error carrying the host text and logs the statement',
    async (operation, label) => {
      await withServer();
      const store = await freshStore();
      await store.getDb();
      const sql = 'SELECT *\n     FROM   missing_table\n  WHERE id = ?';

      const failure = await store[operation](sql, [5, undefined]).catch((error: unknown) => error);

      expect(failure).toBeInstanceOf(Error);
      expect((failure as Error).message).toContain('no such table: missing_table');
      const entry = store.log.find((line) => line.level === 'error');
      expect(entry?.text).toBe(
        `[sqlite-client] ${label}: SELECT * FROM missing_table WHERE id = ?`,
      );
      expect(entry?.details).toEqual([{ values: [5, null], error: expect.anything() as unknown }]);
      // A failed statement leaves the database open.
      await expect(store.selectOne('SELECT 1 AS n')).resolves.toEqual({ n: 1 });
    },
  );

  // Callers decide by the code; the text stays as users have seen it.
  it('fails a batch with the host code and statement beside the unchanged text', async () => {
    await withServer();
    const store = await freshStore();
    await store.execute('CREATE TABLE shelf (id TEXT PRIMARY KEY, qty REAL NOT NULL)');
    await store.execute("INSERT INTO shelf VALUES ('a', 1)");
    const take = {
      sql: "UPDATE shelf SET qty = qty - 5 WHERE id = 'a' AND qty >= 5",
      requireChange: true,
    };
    const cases = [
      {
        statements: [take],
        failure: {
          message: 'the statement changed no row (statement 1 of the batch)',
          code: 'no_row_changed',
          statement: 1,
        },
        noRowChanged: true,
      },
      {
        statements: [
          { sql: "UPDATE shelf SET qty = 0 WHERE id = 'a'" },
          { sql: "INSERT INTO shelf VALUES ('a', 2)" },
        ],
        failure: {
          message: 'UNIQUE constraint failed: shelf.id (statement 2 of the batch)',
          code: 'sqlite_error',
          sqliteCode: 'SQLITE_CONSTRAINT_PRIMARYKEY',
          statement: 2,
        },
        noRowChanged: false,
      },
      {
        statements: [{ sql: "SELECT json('held')" }, take],
        failure: {
          message: 'malformed JSON (statement 1 of the batch)',
          code: 'invalid_json',
          statement: 1,
        },
        noRowChanged: false,
      },
    ];
    for (const { statements, failure, noRowChanged } of cases) {
      const error = await store.batch(statements).catch((reason: unknown) => reason);
      expect(error, failure.code).toBeInstanceOf(Error);
      expect(error, failure.code).toMatchObject(failure);
      expect(store.statementFailure(error)).toEqual({
        code: failure.code,
        statement: failure.statement,
      });
      expect(store.isNoRowChanged(error), failure.code).toBe(noRowChanged);
    }
    expect(await store.selectAll('SELECT id, qty FROM shelf')).toEqual([{ id: 'a', qty: 1 }]);
    // A guard that matched nothing is an answer for the caller, not a failure to log.
    expect(linesAt(store.log, 'error')).toHaveLength(2);
  });
});
