import { describe, expect, it } from 'vitest';
import { pageWindow } from './records';

describe('pageWindow', () => {
  it.each<[unknown, unknown, number, number]>([
    [undefined, undefined, 200, 0],
    [0, -3, 200, 0],
    [-5, Number.NaN, 200, 0],
    [Number.POSITIVE_INFINITY, Number.POSITIVE_INFINITY, 200, 0],
    ['50', '10', 200, 0],
    [5000, 7.9, 1000, 7],
    [25.7, 40, 25, 40],
  ])('limit %s and offset %s read %i rows from %i', (limit, offset, rows, from) => {
    expect(pageWindow(limit, offset)).toEqual({ limit: rows, offset: from });
  });

  it('uses the reader’s own default for a missing limit', () => {
    expect(pageWindow(undefined, undefined, 40)).toEqual({ limit: 40, offset: 0 });
  });
});
