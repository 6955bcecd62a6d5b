// Registration accepts Ugandan mobile numbers in the ways people type them: "0772 123 456",
// "+256 772 123456", "256772123456", and stores them as "+256" and nine digits.

export const PHONE_REQUIRED = 'Phone number is required.';
export const PHONE_INVALID = 'Enter a valid Uganda mobile number (9 digits after 0).';

export type PhoneResult = { ok: true; e164: string } | { ok: false; error: string };

export function normaliseUgandaPhone(typed: string): PhoneResult {
  const compact = typed.replace(/\s+/g, '');
  if (compact === '') return { ok: false, error: PHONE_REQUIRED };
  let digits = compact.replace(/[^\d+]/g, '');
  if (digits.startsWith('+')) digits = digits.slice(1);
  if (digits.startsWith('256')) digits = digits.slice(3);
  else if (digits.startsWith('0')) digits = digits.slice(1);
  // A "+" left in the middle makes the number invalid rather than being dropped silently.
  if (!/^\d{9}$/.test(digits)) return { ok: false, error: PHONE_INVALID };
  return { ok: true, e164: `+256${digits}` };
}
