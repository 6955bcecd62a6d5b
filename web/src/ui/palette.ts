// Shades of the brand colour, computed in code rather than with CSS color-mix() so that
// older WebKitGTK releases render the same colours as current browsers.

export interface BrandPalette {
  readonly brand: string;
  /** Hover and pressed states of brand-filled controls. */
  readonly brandStrong: string;
  /** Selected rows, soft badges. */
  readonly brandSoft: string;
  /** Large quiet areas such as side panels on light backgrounds. */
  readonly brandTint: string;
  /** Focus ring, with transparency. */
  readonly brandRing: string;
}

type Rgb = readonly [number, number, number];

const HEX_COLOUR = /^#([0-9a-f]{6})$/i;
const FALLBACK_BRAND = '#1e3269';

function parseHex(hex: string): Rgb | null {
  const match = HEX_COLOUR.exec(hex.trim());
  if (!match?.[1]) return null;
  const value = Number.parseInt(match[1], 16);
  return [(value >> 16) & 0xff, (value >> 8) & 0xff, value & 0xff];
}

function toHex(rgb: Rgb): string {
  return `#${rgb.map((channel) => Math.round(channel).toString(16).padStart(2, '0')).join('')}`;
}

/** `share` of `colour` mixed into `base`, channel by channel. */
function mix(colour: Rgb, base: Rgb, share: number): Rgb {
  return [0, 1, 2].map((i) => colour[i]! * share + base[i]! * (1 - share)) as unknown as Rgb;
}

const BLACK: Rgb = [0, 0, 0];
const WHITE: Rgb = [255, 255, 255];

/** The palette of a "#rrggbb" colour; anything else gets the default brand's palette. */
export function brandPalette(hex: string): BrandPalette {
  const rgb = parseHex(hex) ?? parseHex(FALLBACK_BRAND)!;
  return {
    brand: toHex(rgb),
    brandStrong: toHex(mix(rgb, BLACK, 0.8)),
    brandSoft: toHex(mix(rgb, WHITE, 0.1)),
    brandTint: toHex(mix(rgb, WHITE, 0.05)),
    brandRing: `rgb(${rgb.join(' ')} / 35%)`,
  };
}
