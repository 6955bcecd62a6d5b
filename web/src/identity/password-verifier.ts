// The offline password check: a salted PBKDF2 verifier instead of the password itself.

import { fromBase64, pbkdf2Bits, randomBytes, toBase64 } from '../platform/web-crypto';

const SALT_BYTES = 16;
const ITERATIONS = 100_000;

export interface PasswordVerifier {
  /** Base64 of the derived bits. */
  readonly hash: string;
  /** Base64 of the random salt. */
  readonly salt: string;
}

export async function makePasswordVerifier(password: string): Promise<PasswordVerifier> {
  const salt = randomBytes(SALT_BYTES);
  const bits = await pbkdf2Bits(password, { salt, iterations: ITERATIONS });
  return { hash: toBase64(bits), salt: toBase64(salt) };
}

/** True when `password` derives to `verifier.hash` under `verifier.salt`. */
export async function passwordMatches(
  password: string,
  verifier: PasswordVerifier,
): Promise<boolean> {
  const bits = await pbkdf2Bits(password, {
    salt: fromBase64(verifier.salt),
    iterations: ITERATIONS,
  });
  return sameText(toBase64(bits), verifier.hash);
}

// Compares every character whatever the first difference, so the time taken does not tell
// how much of a guess was right.
function sameText(a: string, b: string): boolean {
  if (a.length !== b.length) return false;
  let difference = 0;
  for (let i = 0; i < a.length; i += 1) difference |= a.charCodeAt(i) ^ b.charCodeAt(i);
  return difference === 0;
}
