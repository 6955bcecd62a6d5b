import { describe, expect, it } from 'vitest';
import { readEveryWindow } from './catalogue-windows';

function tableOf(count: number) {
  const rows = Array.from({ length: count }, (_, n) => n);
  const asked: [number, number][] = [];
  const read = (offset: number, limit: number) => {
    asked.push([offset, limit]);
    return Promise.resolve(rows.slice(offset, offset + limit));
  };
  return { rows, asked, read };
}

describe('readEveryWindow', () => {
  it.each([
    ['no rows', 0, [[0, 4]]],
    ['less than a window', 3, [[0, 4]]],
    // A full last window cannot tell that nothing follows; one more, empty, window does.
    [
      'exactly two windows',
      8,
      [
        [0, 4],
        [4, 4],
        [8, 4],
      ],
    ],
    [
      'a short third window',
      9,
      [
        [0, 4],
        [4, 4],
        [8, 4],
      ],
    ],
  ])(
    '%s: every row once, in order, stopping at the first short window',
    async (_, count, windows) => {
      const table = tableOf(count);
      expect(await readEveryWindow(table.read, 4)).toEqual(table.rows);
      expect(table.asked).toEqual(windows);
    },
  );

  it('passes a failed window on instead of answering with the rows before it', async () => {
    const table = tableOf(10);
    const failing = (offset: number, limit: number) =>
      offset === 4 ? Promise.reject(new Error('window lost')) : table.read(offset, limit);
    await expect(readEveryWindow(failing, 4)).rejects.toThrow('window lost');
  });
});
