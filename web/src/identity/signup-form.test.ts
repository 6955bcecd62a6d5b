import { describe, expect, it } from 'vitest';
import { isMobileAppAddress, mobileReturnFrom } from './mobile-return';
import { PASSWORD_TOO_SHORT, PASSWORDS_DIFFER } from './password-rule';
import {
  AGREE_REQUIRED,
  checkSignup,
  EMPTY_SIGNUP,
  FILL_REQUIRED,
  rateLimitedSignupText,
  staffCountOf,
  type SignupValues,
} from './signup-form';
import { normaliseUgandaPhone, PHONE_INVALID, PHONE_REQUIRED } from './uganda-phone';

describe('normaliseUgandaPhone', () => {
  it.each([
    ['0772 123 456', '+256772123456'],
    ['+256 772 123 456', '+256772123456'],
    ['256772123456', '+256772123456'],
    ['772123456', '+256772123456'],
    [' 0772-123-456 ', '+256772123456'],
    ['(0)772 123456', '+256772123456'],
    ['\t0 7 7 2 1 2 3 4 5 6\n', '+256772123456'],
  ])('%j becomes %s', (typed, expected) => {
    expect(normaliseUgandaPhone(typed)).toEqual({ ok: true, e164: expected });
  });

  it.each([
    ['', PHONE_REQUIRED],
    ['   ', PHONE_REQUIRED],
    ['0772 123 45', PHONE_INVALID],
    ['+256 772 12345', PHONE_INVALID],
    ['0772 123 4567', PHONE_INVALID],
    ['phone', PHONE_INVALID],
    ['0772+123456', PHONE_INVALID],
    // only one prefix is dropped
    ['+2560772123456', PHONE_INVALID],
  ])('%j is refused with %j', (typed, error) => {
    expect(normaliseUgandaPhone(typed)).toEqual({ ok: false, error });
  });
});

describe('staffCountOf', () => {
  it.each([
    ['2', 2],
    ['1', 1],
    ['99', 99],
    ['150', 99],
    ['0', 1],
    ['-4', 1],
    ['', 1],
    ['many', 1],
    ['3.7', 3],
  ])('%j counts as %i', (typed, expected) => {
    expect(staffCountOf(typed)).toBe(expected);
  });
});

const COMPLETE: SignupValues = {
  ...EMPTY_SIGNUP,
  businessName: '  Kato Hardware ',
  ownerName: ' Grace Kato',
  phone: '0772 123 456',
  email: '  Grace@Example.COM ',
  password: 'cement-2026',
  confirmation: 'cement-2026',
  location: ' Kampala ',
  staffCount: '5',
  multiBranch: true,
  agreed: true,
};

describe('checkSignup', () => {
  it('builds the registration with trimmed texts, the normalised number and lower-case e-mail', () => {
    expect(checkSignup(COMPLETE, 0)).toEqual({
      ok: true,
      registration: {
        email: 'grace@example.com',
        phone: '0772 123 456',
        phoneE164: '+256772123456',
        ownerName: 'Grace Kato',
        businessName: 'Kato Hardware',
        businessType: 'Hardware Store',
        location: 'Kampala',
        multiBranch: true,
        estimatedStaffCount: 5,
        password: 'cement-2026',
      },
    });
  });

  // Each row breaks one more rule than the row after it, so the first failing check shows.
  it.each<[string, Partial<SignupValues>, number, string]>([
    [
      'blank business name',
      { businessName: ' ', confirmation: 'x', agreed: false },
      30,
      FILL_REQUIRED,
    ],
    ['blank full name', { ownerName: '' }, 0, FILL_REQUIRED],
    ['blank phone', { phone: ' ' }, 0, FILL_REQUIRED],
    ['blank e-mail', { email: '  ' }, 0, FILL_REQUIRED],
    ['empty password', { password: '', confirmation: '' }, 0, FILL_REQUIRED],
    [
      'different confirmation before a short password',
      { password: 'short', confirmation: 'shorter', phone: '12' },
      0,
      PASSWORDS_DIFFER,
    ],
    [
      'short password',
      { password: 'short', confirmation: 'short', phone: '12' },
      0,
      PASSWORD_TOO_SHORT,
    ],
    ['bad phone before the rate limit', { phone: '0772 12', agreed: false }, 42, PHONE_INVALID],
    ['active rate-limit window', { agreed: false }, 42, rateLimitedSignupText(42)],
    ['agreement not ticked', { agreed: false }, 0, AGREE_REQUIRED],
  ])('%s', (_name, change, seconds, error) => {
    expect(checkSignup({ ...COMPLETE, ...change }, seconds)).toEqual({ ok: false, error });
  });

  it('writes the waiting time into the rate-limit message', () => {
    expect(rateLimitedSignupText(17)).toBe(
      'Too many verification attempts detected. Please wait 17 seconds and try again.',
    );
  });
});

describe('mobile return address', () => {
  it.each([
    ['?return_to=korvani://login', 'korvani://login'],
    ['?return_to=KORVANI://reset/done', 'KORVANI://reset/done'],
    ['?return_to=https://evil.example/', null],
    ['?return_to=korvani:/login', null],
    ['?return_to=javascript:alert(1)//korvani://', null],
    ['', null],
  ])('%j gives %s', (search, expected) => {
    expect(mobileReturnFrom(search)).toBe(expected);
  });

  it('accepts only the app scheme', () => {
    expect(isMobileAppAddress('korvani://x')).toBe(true);
    expect(isMobileAppAddress(null)).toBe(false);
    expect(isMobileAppAddress('korvanix://x')).toBe(false);
  });
});
