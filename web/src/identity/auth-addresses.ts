// Addresses on the hosted web app that mail links and the desktop program send people to.

import { hostedAppBaseUrl } from '../platform/cloud/settings';

/** Where the confirmation mail's link leads. */
export function emailConfirmationAddress(): string {
  return `${hostedAppBaseUrl()}/auth/callback/`;
}

/** Where the password reset mail's link leads. */
export function passwordResetAddress(): string {
  return `${hostedAppBaseUrl()}/reset-password/`;
}

/** A page of the hosted web app, opened from the desktop program in the system browser. */
export function hostedPageAddress(page: '/signup/' | '/forgot-password/'): string {
  return `${hostedAppBaseUrl()}${page}`;
}
