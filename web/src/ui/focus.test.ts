import { describe, expect, it } from 'vitest';
import { nextRowIndex, wrapTabIndex } from './focus';

describe('wrapTabIndex', () => {
  it.each([
    // count, current, backwards, expected
    [3, 2, false, 0],
    [3, 0, true, 2],
    [3, 1, false, null],
    [3, 1, true, null],
    [3, -1, false, 0],
    [3, -1, true, 2],
    [1, 0, false, 0],
    [1, 0, true, 0],
    [0, -1, false, null],
  ])('count %i at %i (backwards %s) goes to %s', (count, current, backwards, expected) => {
    expect(wrapTabIndex(count, current, backwards)).toBe(expected);
  });
});

describe('nextRowIndex', () => {
  it.each([
    ['ArrowDown', 0, 5, 1],
    ['ArrowDown', 4, 5, 4],
    ['ArrowUp', 0, 5, 0],
    ['ArrowUp', 3, 5, 2],
    ['Home', 3, 5, 0],
    ['End', 0, 5, 4],
    ['PageDown', 2, 25, 12],
    ['PageDown', 20, 25, 24],
    ['PageUp', 5, 25, 0],
    ['Enter', 2, 5, null],
    ['ArrowDown', 0, 0, null],
  ])('%s from row %i of %i goes to %s', (key, current, count, expected) => {
    expect(nextRowIndex(key, current, count)).toBe(expected);
  });
});
