import { describe, expect, it } from 'vitest';
import { findByBarcode, normalizeBarcode } from './barcode';
import { palletItem, unit } from './fixtures';
import type { UnitItem } from './types';

describe('normalizeBarcode', () => {
  it.each<[string | null | undefined, string]>([
    [' 600100\t', '600100'],
    ['6001 0012\r\n', '60010012'],
    ['AbC-12', 'abc-12'],
    ['\u00a0 12 \u00a0', '12'],
    ['', ''],
    [null, ''],
    [undefined, ''],
  ])('%j becomes %j', (text, expected) => {
    expect(normalizeBarcode(text)).toBe(expected);
  });
});

type Item = UnitItem & { name: string };

const product = (name: string, barcode: string | null, units: UnitItem['units'] = []): Item => ({
  name,
  barcode,
  units,
});

describe('findByBarcode', () => {
  // The pallet item's box carries its own code, different from the item's.
  const pallet: Item = { ...palletItem(0), name: 'Nails', barcode: '111' };
  const paint = product('Paint', '222');
  const clash = product('Paint (old batch)', '222');

  const cases: [string, Item[], Item[], string, string | null, string | null][] = [
    // description, products, stock items, scan, expected item and kind, expected unit
    ['a unit code', [], [paint, pallet], '600100', 'stock:Nails', 'Box'],
    ['a unit code with blanks and a tab', [], [pallet], '  600100\t', 'stock:Nails', 'Box'],
    ['an item code: the default sales unit', [], [pallet], '111', 'stock:Nails', 'Piece'],
    ['an item code without units', [], [paint], '222', 'stock:Paint', null],
    [
      'a code on a product and a stock item',
      [clash],
      [paint],
      '222',
      'product:Paint (old batch)',
      null,
    ],
    ['nothing for an empty scan', [product('Blank', '')], [], ' \r\n', null, null],
    ['nothing for an unknown code', [clash], [pallet], '999', null, null],
  ];

  it.each(cases)('finds %s', (_, products, stockItems, scan, expected, expectedUnit) => {
    const match = findByBarcode(products, stockItems, scan);
    expect(match === null ? null : `${match.kind}:${match.item.name}`).toBe(expected);
    expect(match?.unit?.unitName ?? null).toBe(expectedUnit);
  });

  it('tries an item own code only after its units, but items strictly in list order', () => {
    const early = product('Early', '555');
    const late = product('Late', null, [unit('Piece', 1, { barcode: '555' })]);
    expect(findByBarcode([], [early, late], '555')?.item.name).toBe('Early');
    const both = product('Both', '777', [unit('Box', 6, { barcode: '777' })]);
    expect(findByBarcode([], [both], '777')?.unit?.unitName).toBe('Box');
  });

  it('skips unit codes of units that are removed or not for sale', () => {
    const item = product('Cement', '900', [
      unit('Pallet', 40, { barcode: '901', canSell: false }),
      unit('Bag', 1, { barcode: '902', isActive: false }),
    ]);
    expect(findByBarcode([], [item], '901')).toBeNull();
    expect(findByBarcode([], [item], '902')).toBeNull();
  });
});
