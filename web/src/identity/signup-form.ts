// The registration form's values and the checks that run, in order, before anything is sent.

import { confirmationProblem, passwordProblem } from './password-rule';
import { normaliseUgandaPhone } from './uganda-phone';

/** Offered in this order; the text is sent exactly as shown. */
export const REGISTRATION_BUSINESS_TYPES = [
  'Hardware Store',
  'Wholesale Shop',
  'Building Materials',
  'Produce Business',
  'Agrovet',
  'Clinic / Drug Shop',
  'Electronics',
  'Beverage Depot',
  'Animal Feed Store',
  'General Trade',
] as const;

export const FILL_REQUIRED = 'Please fill in all required fields.';
export const AGREE_REQUIRED = 'Please agree to the Terms of Use and Privacy Policy.';

export function rateLimitedSignupText(seconds: number): string {
  return `Too many verification attempts detected. Please wait ${seconds} seconds and try again.`;
}

export interface SignupValues {
  businessName: string;
  ownerName: string;
  phone: string;
  email: string;
  password: string;
  confirmation: string;
  businessType: string;
  location: string;
  /** As typed in the number field. */
  staffCount: string;
  multiBranch: boolean;
  agreed: boolean;
}

export const EMPTY_SIGNUP: SignupValues = {
  businessName: '',
  ownerName: '',
  phone: '',
  email: '',
  password: '',
  confirmation: '',
  businessType: REGISTRATION_BUSINESS_TYPES[0],
  location: '',
  staffCount: '2',
  multiBranch: false,
  agreed: false,
};

/** What registration sends once the checks pass. */
export interface Registration {
  email: string;
  phone: string;
  phoneE164: string;
  ownerName: string;
  businessName: string;
  businessType: string;
  location: string;
  multiBranch: boolean;
  estimatedStaffCount: number;
  password: string;
}

export const STAFF_COUNT_MAX = 99;

/** Whole staff count between 1 and 99; anything below 1 or not a number counts as 1. */
export function staffCountOf(typed: string): number {
  const value = Math.trunc(Number(typed.trim() === '' ? NaN : typed));
  if (!Number.isFinite(value) || value < 1) return 1;
  return Math.min(value, STAFF_COUNT_MAX);
}

export type SignupCheck = { ok: true; registration: Registration } | { ok: false; error: string };

/** Runs the form's checks in their fixed order; `rateLimitSeconds` is 0 outside the window. */
export function checkSignup(values: SignupValues, rateLimitSeconds: number): SignupCheck {
  const blank = (text: string) => text.trim() === '';
  if (
    blank(values.businessName) ||
    blank(values.ownerName) ||
    blank(values.phone) ||
    blank(values.email) ||
    values.password === ''
  ) {
    return { ok: false, error: FILL_REQUIRED };
  }
  const mismatch = confirmationProblem(values.password, values.confirmation);
  if (mismatch) return { ok: false, error: mismatch };
  const weak = passwordProblem(values.password);
  if (weak) return { ok: false, error: weak };
  const phone = normaliseUgandaPhone(values.phone);
  if (!phone.ok) return { ok: false, error: phone.error };
  if (rateLimitSeconds > 0) return { ok: false, error: rateLimitedSignupText(rateLimitSeconds) };
  if (!values.agreed) return { ok: false, error: AGREE_REQUIRED };
  return {
    ok: true,
    registration: {
      email: values.email.trim().toLowerCase(),
      phone: values.phone,
      phoneE164: phone.e164,
      ownerName: values.ownerName.trim(),
      businessName: values.businessName.trim(),
      businessType: values.businessType.trim(),
      location: values.location.trim(),
      multiBranch: values.multiBranch,
      estimatedStaffCount: staffCountOf(values.staffCount),
      password: values.password,
    },
  };
}
