import { describe, expect, it } from 'vitest';
import { statementFailureLine } from './log';

describe('statementFailureLine', () => {
  const long = `SELECT ${'x, '.repeat(200)}y FROM t`;

  it.each([
    [
      'collapses every run of whitespace to one blank',
      'SELECT *\n\t  FROM  t\r\nWHERE a = ?',
      'SELECT * FROM t WHERE a = ?',
    ],
    ['trims the ends', '\n   INSERT INTO t VALUES (?)  \n', 'INSERT INTO t VALUES (?)'],
    ['cuts after collapsing, to 240 characters', long, long.slice(0, 240)],
    [
      'counts the cut on the collapsed text',
      `${'a'.repeat(200)}\n\n\n\n${'b'.repeat(100)}`,
      `${'a'.repeat(200)} ${'b'.repeat(39)}`,
    ],
  ])('%s', (_name, sql, expectedSql) => {
    expect(statementFailureLine('execute failed', sql)).toBe(
      `[sqlite-client] execute failed: ${expectedSql}`,
    );
  });
});
