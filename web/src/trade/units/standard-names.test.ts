import { describe, expect, it } from 'vitest';
import { baseUnitChoiceFor, getUnitChoices } from './standard-names';

describe('getUnitChoices', () => {
  it('offers the type suggestions first, then the rest of the base list', () => {
    // prettier-ignore
    expect(getUnitChoices('beverage_depot')).toEqual([
      'Crate', 'Carton', 'Bottle', 'Piece', 'Box',
      'Bag', 'Bundle', 'Roll', 'Litre', 'Kg', 'Packet', 'Sack', 'Metre', 'Tin', 'Pair', 'Set',
    ]);
  });

  it('drops base entries that differ from a suggestion only in case', () => {
    const choices = getUnitChoices('clinic_drug_shop');
    expect(choices.slice(0, 9)).toEqual([
      'Piece',
      'Box',
      'Bottle',
      'Packet',
      'Pack',
      'Strip',
      'Tube',
      'Gram',
      'Ml',
    ]);
    expect(new Set(choices.map((c) => c.toLowerCase())).size).toBe(choices.length);
  });

  it.each(['other', 'general_trade', '', 'no_such_type'])(
    'offers the general trade units for %j',
    (type) => {
      expect(getUnitChoices(type).slice(0, 3)).toEqual(['Piece', 'Bag', 'Box']);
    },
  );
});

describe('baseUnitChoiceFor', () => {
  it.each<[string | null, string | null]>([
    ['Carton', 'Carton'],
    [' kg ', 'Kg'],
    ['Sheet', null], // suggested for hardware shops, yet a custom unit on the form
    ['Half Bar', null],
    ['', null],
    [null, null],
  ])('%j is %j', (name, expected) => {
    expect(baseUnitChoiceFor(name)).toBe(expected);
  });
});
