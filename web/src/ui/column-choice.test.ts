// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from 'vitest';
import { readHiddenColumns, toggleHidden, writeHiddenColumns } from './column-choice';

const COLUMNS = ['name', 'stock', 'price', 'barcode'];

describe('column choice', () => {
  beforeEach(() => localStorage.clear());

  it.each([
    ['nothing stored', null, []],
    ['keys the table has', '["price","stock"]', ['price', 'stock']],
    ['keys the table no longer has are dropped', '["price","gone"]', ['price']],
    ['duplicates are kept once', '["price","price"]', ['price']],
    ['non-string entries are dropped', '["price",3,null]', ['price']],
    ['a value that is not JSON', '{oops', []],
    ['JSON that is not an array', '{"price":true}', []],
  ])('reads %s', (_case, stored, expected) => {
    if (stored !== null) localStorage.setItem('korvani:cols:inventory.items', stored);
    expect(readHiddenColumns('inventory.items', COLUMNS)).toEqual(expected);
  });

  it('writes a choice that the next read returns, per table key', () => {
    writeHiddenColumns('inventory.items', toggleHidden(['stock'], 'price'));
    writeHiddenColumns('reports.staff', ['name']);
    expect(localStorage.getItem('korvani:cols:inventory.items')).toBe('["stock","price"]');
    expect(readHiddenColumns('inventory.items', COLUMNS)).toEqual(['stock', 'price']);
    expect(readHiddenColumns('reports.staff', COLUMNS)).toEqual(['name']);
    expect(toggleHidden(['stock', 'price'], 'stock')).toEqual(['price']);
  });
});
