import { describe, expect, it } from 'vitest';
import { unit } from './fixtures';
import { getUnitLadder } from './hierarchy';
import { getStepRatios, rebuildFactorsFromStepRatios } from './step-ratios';

// Carton of 4 boxes of 6 pieces, largest first.
const ladder = getUnitLadder({ units: [unit('Piece', 1), unit('Box', 6), unit('Carton', 24)] });

const factors = (units: readonly { conversionToSmallestUnit: number }[]) =>
  units.map((u) => u.conversionToSmallestUnit);

describe('step ratios', () => {
  it('reads the steps between neighbouring units', () => {
    expect(getStepRatios(ladder)).toEqual([4, 6]);
  });

  it.each<[string, number, number, number[]]>([
    ['more boxes per carton', 0, 5, [30, 6, 1]],
    ['more pieces per box, carrying up to the carton', 1, 12, [48, 12, 1]],
    ['a fractional step', 1, 2.5, [10, 2.5, 1]],
  ])('rebuilds every factor for %s', (_, index, ratio, expected) => {
    const rebuilt = rebuildFactorsFromStepRatios(ladder, getStepRatios(ladder), index, ratio);
    expect(factors(rebuilt)).toEqual(expected);
    expect(factors(ladder)).toEqual([24, 6, 1]);
  });

  it('makes the last unit the only smallest unit', () => {
    const broken = ladder.map((u) => ({ ...u, isSmallestUnit: u.unitName === 'Box' }));
    const rebuilt = rebuildFactorsFromStepRatios(broken, [4, 6], 0, 4);
    expect(rebuilt.map((u) => u.isSmallestUnit)).toEqual([false, false, true]);
  });

  it('keeps the current step where the caller passes none', () => {
    expect(factors(rebuildFactorsFromStepRatios(ladder, [], 0, 2))).toEqual([12, 6, 1]);
  });

  it.each([0, -3, Number.NaN, Number.POSITIVE_INFINITY])('ignores the new ratio %d', (ratio) => {
    expect(rebuildFactorsFromStepRatios(ladder, [4, 6], 0, ratio)).toBe(ladder);
  });

  it('ignores a step that does not exist', () => {
    expect(rebuildFactorsFromStepRatios(ladder, [4, 6], 2, 3)).toBe(ladder);
  });
});
