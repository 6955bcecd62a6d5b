import { describe, expect, it } from 'vitest';
import { validateQuantity } from './quantity-validation';

describe('validateQuantity', () => {
  it.each<[number, string | null, boolean, string | null]>([
    [3, 'Piece', false, null],
    [2.5, 'Kg', false, null],
    [2.5, 'kg bag', false, null],
    [0.01, 'Litre', false, null],
    [0, 'kg', true, null],
    [0.1 + 0.2, 'Kg', false, 'Quantity supports up to 2 decimal places.'],
    [1.005, 'kg', false, 'Quantity supports up to 2 decimal places.'],
    [2.5, 'Piece', false, 'Quantity for Piece must be a whole number.'],
    [2.5, ' Carton ', false, 'Quantity for Carton must be a whole number.'],
    [2.5, '', false, 'Quantity for this unit must be a whole number.'],
    [2.5, null, false, 'Quantity for this unit must be a whole number.'],
    [0, 'Piece', false, 'Quantity must be greater than zero.'],
    [-1, 'Piece', false, 'Quantity must be greater than zero.'],
    [-1, 'Piece', true, 'Quantity must be zero or greater.'],
    [Number.NaN, 'Piece', false, 'Quantity must be a valid number.'],
    [Number.POSITIVE_INFINITY, 'Kg', true, 'Quantity must be a valid number.'],
  ])('%d %j (allow zero: %s) gives %j', (quantity, unitName, allowZero, expected) => {
    expect(validateQuantity(quantity, unitName, allowZero)).toBe(expected);
  });

  it('lets any unit of a multi-unit item take two decimals on a sale line', () => {
    const rules = { multipleUnits: true };
    expect(validateQuantity(2.5, 'Carton', false, rules)).toBeNull();
    expect(validateQuantity(2.555, 'Carton', false, rules)).toBe(
      'Quantity supports up to 2 decimal places.',
    );
    expect(validateQuantity(0, 'Carton', false, rules)).toBe('Quantity must be greater than zero.');
  });
});
