// Addresses in the mobile app's own scheme, to which a flow started there may return.

const MOBILE_SCHEME = /^korvani:\/\//i;

export function isMobileAppAddress(value: string | null | undefined): value is string {
  return typeof value === 'string' && MOBILE_SCHEME.test(value.trim());
}

/** The query parameter `return_to` when it leads back into the mobile app. */
export function mobileReturnFrom(search: string): string | null {
  const value = new URLSearchParams(search).get('return_to');
  return isMobileAppAddress(value) ? value.trim() : null;
}
