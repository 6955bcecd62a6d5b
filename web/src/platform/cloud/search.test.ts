import { describe, expect, it } from 'vitest';
import { sanitiseSearchText, searchFilter } from './search';

describe('sanitiseSearchText', () => {
  it.each([
    ['cement', 'cement'],
    ['  50%_off,now ', '50offnow'],
    ['%%__,,', ''],
    ['Box (large)', 'Box (large)'],
    ['nail 3"', 'nail 3"'],
  ])('%j becomes %j', (text, expected) => {
    expect(sanitiseSearchText(text)).toBe(expected);
  });
});

describe('searchFilter', () => {
  it.each([
    [['name'], 'cement', 'name.ilike."%cement%"'],
    [
      ['name', 'barcode', 'sku'],
      ' Iron_sheet, 30% ',
      'name.ilike."%Ironsheet 30%",barcode.ilike."%Ironsheet 30%",sku.ilike."%Ironsheet 30%"',
    ],
    // Brackets, dots and colons stay inside the quotes; quotes and backslashes are escaped.
    [['name'], 'box (large', 'name.ilike."%box (large%"'],
    [['name'], 'a.b:c', 'name.ilike."%a.b:c%"'],
    [['name'], 'nail 3" \\ 4', 'name.ilike."%nail 3\\" \\\\ 4%"'],
  ])('%j with %j', (columns, text, expected) => {
    expect(searchFilter(columns, text)).toBe(expected);
  });

  it.each([
    [['name'], ''],
    [['name'], ' %_, '],
    [[], 'cement'],
  ])('%j with %j searches for nothing', (columns, text) => {
    expect(searchFilter(columns, text)).toBeNull();
  });
});
