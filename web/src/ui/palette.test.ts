import { describe, expect, it } from 'vitest';
import { brandPalette } from './palette';

describe('brandPalette', () => {
  it.each([
    ['#1e3269', { brand: '#1e3269', brandStrong: '#182854', brandSoft: '#e9ebf0' }],
    ['#0F5132', { brand: '#0f5132', brandStrong: '#0c4128', brandSoft: '#e7eeeb' }],
    ['#ffffff', { brand: '#ffffff', brandStrong: '#cccccc', brandSoft: '#ffffff' }],
  ])('derives the shades of %s', (hex, expected) => {
    expect(brandPalette(hex)).toMatchObject(expected);
  });

  it.each(['', 'navy', '#123', '#12345g', '1e3269'])(
    'falls back to the default brand for %j',
    (hex) => {
      expect(brandPalette(hex)).toEqual(brandPalette('#1e3269'));
    },
  );

  it('gives the focus ring a transparent form of the brand', () => {
    expect(brandPalette('#0f5132').brandRing).toBe('rgb(15 81 50 / 35%)');
  });
});
