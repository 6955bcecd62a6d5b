import { describe, expect, it } from 'vitest';
import { palletItem, unit } from './fixtures';
import { INTEGRITY_MESSAGES as M, checkStockIntegrity } from './integrity';
import type { UnitItem } from './types';

const cartonBoxPiece = () => [unit('Carton', 24), unit('Box', 6), unit('Piece', 1)];

describe('checkStockIntegrity', () => {
  it.each<[string, UnitItem, string[]]>([
    ['a sound deep hierarchy', palletItem(87), []],
    ['zero stock', palletItem(0), []],
    ['no quantity at all', { units: cartonBoxPiece() }, []],
    ['negative stock', palletItem(-3), [M.quantity]],
    ['stock that is not a number', palletItem(Number.NaN), [M.quantity]],
    ['infinite stock', palletItem(Number.POSITIVE_INFINITY), [M.quantity]],
    [
      'two smallest units',
      { quantity: 5, units: [unit('Box', 6), unit('Piece', 1), unit('Each', 1)] },
      [M.smallestCount, M.factorOrder],
    ],
    [
      'no smallest unit',
      { quantity: 5, units: [unit('Box', 6), unit('Piece', 1, { isSmallestUnit: false })] },
      [M.smallestCount],
    ],
    ['a zero factor', { quantity: 5, units: [unit('Box', 0), unit('Piece', 1)] }, [M.factorRange]],
    [
      'a negative factor',
      { quantity: 5, units: [unit('Box', -6), unit('Piece', 1)] },
      [M.factorRange],
    ],
    [
      'an unreadable factor',
      { quantity: 5, units: [unit('Box', Number.NaN), unit('Piece', 1)] },
      [M.factorRange, M.factorOrder],
    ],
    [
      'two units that each claim the other as parent (factors 24, 24, 1)',
      {
        quantity: 5,
        units: [
          unit('Carton', 24, { id: 'c', parentUnitId: 'b' }),
          unit('Bale', 24, { id: 'b', parentUnitId: 'c' }),
          unit('Piece', 1),
        ],
      },
      [M.factorOrder],
    ],
    [
      'a smallest unit with factor 2',
      { quantity: 5, units: [unit('Box', 12), unit('Pair', 2, { isSmallestUnit: true })] },
      [M.smallestFactor],
    ],
    [
      'everything wrong at once, reported in order',
      { quantity: -1, units: [unit('Box', 0, { isSmallestUnit: true }), unit('Bag', 0)] },
      [M.quantity, M.factorRange, M.factorOrder, M.smallestFactor],
    ],
    [
      'a removed unit that would break the order',
      { quantity: 5, units: [...cartonBoxPiece(), unit('Pack', 6, { isActive: false })] },
      [],
    ],
  ])('%s', (_, item, expected) => {
    expect(checkStockIntegrity(item)).toEqual(expected);
  });
});
