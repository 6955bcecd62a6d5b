import { describe, expect, it } from 'vitest';
import { legacyCartonItem, palletItem } from './fixtures';
import { isMeasuredUnit, quantityStep } from './measured-units';

describe('isMeasuredUnit', () => {
  it.each<[string | null, boolean]>([
    ['Kg', true],
    ['  LITRES ', true],
    ['square   metre', true],
    ['roll length', true],
    ['m', true],
    ['kg bag', true],
    ['50 kg bag', true],
    ['25kg bag', true],
    ['Tonne-truck', true],
    ['Piece', false],
    ['Rolls', false],
    ['Bottle', false],
    ['cotton bale', false],
    ['parameter', false],
    ['Strip', false],
    ['', false],
    ['   ', false],
    [null, false],
  ])('%j: %s', (name, expected) => {
    expect(isMeasuredUnit(name)).toBe(expected);
  });
});

describe('quantityStep', () => {
  it.each([
    ['a count unit of a one-unit item', { unit: 'Piece' }, 'Piece', 1],
    ['a measured unit', { unit: 'Kg' }, 'Kg', 0.01],
    ['a count unit of a hierarchy', palletItem(0), 'Piece', 0.01],
    ['a count unit of a legacy two-unit item', legacyCartonItem(0), 'Carton', 0.01],
  ])('steps %s', (_, item, unitName, expected) => {
    expect(quantityStep(item, unitName)).toBe(expected);
  });
});
