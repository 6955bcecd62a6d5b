// Unit names offered when an item is created: a fixed list of standard names, a base list of
// choices on the item form, and per business type the units that kind of shop usually uses.

/** The standard unit names the data services offer to screens. */
// prettier-ignore
export const STANDARD_UNIT_NAMES: readonly string[] = [
  'Piece', 'Bag', 'Box', 'Carton', 'Roll', 'Meter', 'Kilogram', 'Ton', 'Litre', 'Bundle',
  'Sheet', 'Pack', 'Pair', 'Set', 'Length', 'Dozen', 'Gallon', 'Tin', 'Drum', 'Sack',
];

/** Units every item form offers after the business type's suggestions. */
// prettier-ignore
export const BASE_UNIT_CHOICES: readonly string[] = [
  'Piece', 'Box', 'Carton', 'Bag', 'Bundle', 'Roll', 'Litre', 'Kg', 'Packet', 'Crate', 'Sack',
  'Bottle', 'Metre', 'Tin', 'Pair', 'Set',
];

const FALLBACK_TYPE = 'other';

// Keyed by business type key, as stored on the business after normalisation.
// prettier-ignore
const SUGGESTIONS: Readonly<Record<string, readonly string[]>> = {
  hardware_store: ['Piece', 'Bag', 'Box', 'Roll', 'Metre', 'Litre', 'Sheet', 'Pair', 'Set', 'Bundle'],
  wholesale_shop: ['Carton', 'Box', 'Bundle', 'Piece', 'Bag', 'Sack', 'Packet'],
  general_retail: ['Piece', 'Packet', 'Box', 'Bag', 'Litre', 'Kg'],
  clinic_drug_shop: ['Piece', 'Box', 'Bottle', 'Packet', 'Pack', 'Strip', 'Tube', 'Gram', 'Ml'],
  furniture_store: ['Piece', 'Set', 'Pair', 'Bundle', 'Box'],
  produce_store: ['Kg', 'Sack', 'Bag', 'Crate', 'Bundle', 'Piece'],
  electronics_shop: ['Piece', 'Set', 'Pair', 'Box'],
  building_materials: ['Bag', 'Piece', 'Sheet', 'Metre', 'Bundle', 'Roll', 'Litre'],
  agrovet: ['Litre', 'Kg', 'Bag', 'Piece', 'Tin', 'Packet', 'Bottle'],
  other: ['Piece', 'Bag', 'Box', 'Carton', 'Roll', 'Metre', 'Kg', 'Litre', 'Bundle', 'Set'],
  beverage_depot: ['Crate', 'Carton', 'Bottle', 'Piece', 'Box'],
  animal_feed_store: ['Bag', 'Sack', 'Kg', 'Piece', 'Bundle'],
};

/**
 * The suggested units of a business type key. Pass the normalised key; an unknown key gets the
 * general trade suggestions, as an unknown type reads as general trade.
 */
export function getUnitSuggestions(businessType: string): readonly string[] {
  const key = businessType.trim().toLowerCase();
  return SUGGESTIONS[key] ?? SUGGESTIONS[FALLBACK_TYPE] ?? [];
}

function withoutCaseDuplicates(names: readonly string[]): string[] {
  const seen = new Set<string>();
  return names.filter((name) => {
    const key = name.toLowerCase();
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

/** The unit choices of the item form: the type's suggestions, then the base list. */
export function getUnitChoices(businessType: string): string[] {
  return withoutCaseDuplicates([...getUnitSuggestions(businessType), ...BASE_UNIT_CHOICES]);
}

/**
 * The base-list entry a stored unit name stands for, ignoring case and blanks; null when the
 * name is not in the base list and the form shows it as a custom unit.
 */
export function baseUnitChoiceFor(unitName: string | null | undefined): string | null {
  const wanted = (unitName ?? '').trim().toLowerCase();
  if (wanted === '') return null;
  return BASE_UNIT_CHOICES.find((choice) => choice.toLowerCase() === wanted) ?? null;
}
