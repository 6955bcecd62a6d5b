import { describe, expect, it } from 'vitest';
import { barcodeIndex, findByBarcode, lookUpBarcode, normalizeBarcode } from './barcode';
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

describe('barcodeIndex', () => {
  // Codes that clash across lists, across items and within one item, hidden units, and codes
  // that only meet once blanks and case are gone.
  const products: Item[] = [
    product('Cement (batch)', '4000'),
    product('Soap', ' AbC 12 ', [
      unit('Bar', 1, { barcode: 'SOAP-1', isActive: false }),
      unit('Pack', 6, { barcode: 'SOAP-6', canSell: false }),
    ]),
  ];
  const stockItems: Item[] = [
    product('Cement', '4000', [unit('Bag', 1, { barcode: '5000' })]),
    product('Rice', '5000'),
    product('Sugar', '6000', [
      unit('Kg', 1, { barcode: '7000', isDefaultSalesUnit: true }),
      unit('Sack', 50, { barcode: '6000' }),
    ]),
    product('Ghee', '7000'),
    product('Salt', 'soap-1'),
    product('Flour', '9000', [
      unit('Kg', 1, { isDefaultSalesUnit: true }),
      unit('Bag', 25, { barcode: '9000', isActive: false }),
    ]),
    product('Blank', ' ', [unit('Piece', 1, { barcode: '' })]),
    product('Soap (shelf)', 'abc12'),
  ];
  const index = barcodeIndex(products, stockItems);

  it.each<[string, string | null]>([
    // scan, what both answer: kind, item and unit
    ['4000', 'product:Cement (batch)/-'],
    ['5000', 'stock:Cement/Bag'],
    ['6000', 'stock:Sugar/Sack'],
    ['7000', 'stock:Sugar/Kg'],
    ['9000', 'stock:Flour/Kg'],
    ['abc12', 'product:Soap/-'],
    ['\tABC 12\r\n', 'product:Soap/-'],
    ['SOAP-1', 'stock:Salt/-'],
    ['SOAP-6', null],
    [' ', null],
    ['', null],
    ['8000', null],
  ])('answers %j as the linear search does', (scan, expected) => {
    const linear = findByBarcode(products, stockItems, scan);
    const indexed = lookUpBarcode(index, scan);
    expect(indexed?.kind).toBe(linear?.kind);
    expect(indexed?.item).toBe(linear?.item);
    expect(indexed?.unit).toBe(linear?.unit);
    const name = (match: typeof indexed) =>
      match && `${match.kind}:${String(match.item.name)}/${match.unit?.unitName ?? '-'}`;
    expect(name(indexed)).toBe(expected);
  });

  it('holds only the codes a scan can reach', () => {
    expect([...index.byCode.keys()].sort()).toEqual(
      ['4000', '5000', '6000', '7000', '9000', 'abc12', 'soap-1'].sort(),
    );
  });
});
