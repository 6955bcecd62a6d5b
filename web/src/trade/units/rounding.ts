// Quantities are stored and shown to two decimals. Prices on a saved hierarchy use a different,
// plain fixed-point rounding; both live here so the difference stays visible.

/** Added before rounding so that values like 1.005, stored just below the half, round up. */
export const QUANTITY_EPSILON = 2 ** -52;

/** Two-decimal rounding of every stored or computed quantity, half up. */
export function roundQuantity(value: number): number {
  // Adding 0 turns the -0 of a tiny negative into 0, so no "-0" reaches storage or the screen.
  return Math.round((value + QUANTITY_EPSILON) * 100) / 100 + 0;
}

/**
 * Two-decimal rounding of the exact binary value (1.005 gives 1, unlike `roundQuantity`), used
 * for the derived prices and step ratios of a hierarchy. Non-finite input becomes 0.
 */
export function roundPrice(value: number): number {
  return Number.isFinite(value) ? Number(value.toFixed(2)) : 0;
}

// Stock lists format hundreds of quantities per render; formatters are built once per locale.
const formatters = new Map<string, Intl.NumberFormat>();

function formatterFor(locale: string | undefined): Intl.NumberFormat {
  const key = locale ?? '';
  let formatter = formatters.get(key);
  if (formatter === undefined) {
    formatter = new Intl.NumberFormat(locale, {
      useGrouping: true,
      minimumFractionDigits: 0,
      maximumFractionDigits: 2,
      // -0 and tiny negatives that round to zero read as 0, not "-0".
      signDisplay: 'negative',
    });
    formatters.set(key, formatter);
  }
  return formatter;
}

/** A rounded quantity with locale digit grouping and no forced fraction digits. */
export function formatQuantity(value: number, locale?: string): string {
  return formatterFor(locale).format(roundQuantity(value));
}
