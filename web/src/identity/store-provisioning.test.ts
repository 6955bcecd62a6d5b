import { describe, expect, it } from 'vitest';
import { safeRedirect } from './store-provisioning';

describe('safeRedirect', () => {
  it.each([
    ['/dashboard', '/dashboard'],
    ['/inventory?tab=low', '/inventory?tab=low'],
    ['', '/dashboard'],
    ['//evil.example/phish', '/dashboard'],
    ['https://evil.example/', '/dashboard'],
    ['javascript:alert(1)', '/dashboard'],
  ])('%j goes to %s', (redirect, expected) => {
    expect(safeRedirect(redirect, '/dashboard')).toBe(expected);
  });
});
