import { describe, expect, it } from 'vitest';
import {
  isPublicAuthRoute,
  rememberedRouteFrom,
  revocationRedirectsFrom,
  shouldRememberRoute,
} from './routes';

describe('routes', () => {
  it.each([
    ['/reset-password', true],
    ['/forgot-password?x=1', true],
    ['/auth/callback', true],
    ['/signup/staff', true],
    ['/login', false],
    ['/dashboard', false],
  ])('%s is a public sign-in page: %s', (path, expected) => {
    expect(isPublicAuthRoute(path)).toBe(expected);
  });

  it.each([
    ['/inventory', true],
    ['/reports/sales', true],
    ['', false],
    ['/', false],
    ['/login', false],
    ['/signup', false],
    ['/reset-password', false],
    ['/help/faq', false],
    ['/documentation', false],
    ['/tutorials/1', false],
  ])('visiting %j is remembered: %s', (path, expected) => {
    expect(shouldRememberRoute(path)).toBe(expected);
  });

  it.each([
    [null, '/dashboard'],
    ['', '/dashboard'],
    ['/', '/dashboard'],
    ['inventory', '/dashboard'],
    ['/signup/x', '/dashboard'],
    ['/login', '/dashboard'],
    ['//evil.example/x', '/dashboard'],
    ['/inventory', '/inventory'],
  ])('stored route %j sends a returning user to %s', (stored, expected) => {
    expect(rememberedRouteFrom(stored)).toBe(expected);
  });

  it.each([
    ['/dashboard', true],
    ['/login', false],
    ['/reset-password', false],
    ['/forgot-password', false],
    ['/auth/callback', false],
    ['/signup', true],
  ])('a revocation on %s reloads the sign-in page: %s', (path, expected) => {
    expect(revocationRedirectsFrom(path)).toBe(expected);
  });
});
