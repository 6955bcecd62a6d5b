// The rule every new password of these screens follows.

export const PASSWORD_MIN = 8;
export const PASSWORDS_DIFFER = 'Passwords do not match.';
export const PASSWORD_TOO_SHORT = `Password must be at least ${PASSWORD_MIN} characters.`;

/** The refusal for a new password, or null when it is acceptable. */
export function passwordProblem(password: string): string | null {
  return password.length < PASSWORD_MIN ? PASSWORD_TOO_SHORT : null;
}

export function confirmationProblem(password: string, confirmation: string): string | null {
  return password === confirmation ? null : PASSWORDS_DIFFER;
}
