// The item form edits a hierarchy as steps: "1 parent unit equals N of this unit". Factors to
// the smallest unit are rebuilt from those steps whenever one changes.

import type { ItemUnit } from './types';

/** Ratio k is the factor of unit k over that of unit k + 1, for a ladder sorted largest first. */
export function getStepRatios(ladder: readonly ItemUnit[]): number[] {
  const ratios: number[] = [];
  for (let k = 0; k + 1 < ladder.length; k += 1) {
    const upper = ladder[k];
    const lower = ladder[k + 1];
    if (upper === undefined || lower === undefined) break;
    ratios.push(upper.conversionToSmallestUnit / lower.conversionToSmallestUnit);
  }
  return ratios;
}

function isUsableRatio(value: number): boolean {
  return Number.isFinite(value) && value > 0;
}

/**
 * Sets step ratio `index` to `newRatio` and recomputes every factor from the smallest unit up:
 * the last unit becomes the only smallest unit with factor 1. An unusable new ratio changes
 * nothing and returns the ladder as given.
 */
export function rebuildFactorsFromStepRatios(
  ladder: readonly ItemUnit[],
  stepRatios: readonly number[],
  index: number,
  newRatio: number,
): readonly ItemUnit[] {
  if (!isUsableRatio(newRatio) || index < 0 || index >= ladder.length - 1) return ladder;
  // Steps the caller did not pass keep the ratio the ladder has now.
  const current = getStepRatios(ladder);
  const ratios = current.map((ratio, k) => (k === index ? newRatio : (stepRatios[k] ?? ratio)));

  const rebuilt = ladder.map((unit) => ({ ...unit }));
  let factor = 1;
  for (let k = rebuilt.length - 1; k >= 0; k -= 1) {
    const unit = rebuilt[k];
    if (unit === undefined) continue;
    if (k < rebuilt.length - 1) factor *= ratios[k] ?? 1;
    unit.conversionToSmallestUnit = factor;
    unit.isSmallestUnit = k === rebuilt.length - 1;
  }
  return rebuilt;
}
