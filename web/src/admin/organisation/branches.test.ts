import { describe, expect, it } from 'vitest';
import { branchCodeFor, isMainBranchCode } from './branches';

describe('branch codes', () => {
  it.each([
    ['Kampala Road #2', undefined, 'kampala_road_2'],
    ['  --Ntinda Mall--  ', null, 'ntinda_mall'],
    ['#@!', '', 'branch'],
    ['A very long branch name for the depot by the lake', '  ', 'a_very_long_branch_name_'],
    ['Jinja', '  Jinja ', 'jinja'],
    ['Anything', 'MAIN', 'main'],
  ])('%j with the code %j gets %j', (name, code, expected) => {
    expect(branchCodeFor(name, code)).toBe(expected);
  });

  it.each([
    ['main', true],
    ['MAIN', true],
    ['Main', true],
    ['main2', false],
    [null, false],
  ])('%j is the main branch code: %s', (code, main) => {
    expect(isMainBranchCode(code)).toBe(main);
  });
});
