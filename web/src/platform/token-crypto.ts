// Secrets kept in the local store (the last access token, a queued initial password) are
// sealed under a key derived from this installation's device id, so a copied database
// file is of no use on another computer.
//
// Sealed text: Base64 of key salt (16 bytes) + nonce (12 bytes) + AES-256-GCM ciphertext
// with its 16-byte tag.

import { getDeviceId } from './device-id';
import {
  aesGcmDecrypt,
  aesGcmEncrypt,
  fromBase64,
  pbkdf2AesKey,
  randomBytes,
  toBase64,
  utf8,
} from './web-crypto';

const KEY_SALT_BYTES = 16;
const NONCE_BYTES = 12;
const KEY_ITERATIONS = 50_000;
const decoder = new TextDecoder('utf-8', { fatal: true });

/** Seals `token` under `deviceId`'s key; an empty token seals to empty text. */
export async function encryptToken(
  token: string,
  deviceId: string = getDeviceId(),
): Promise<string> {
  if (token === '') return '';
  const salt = randomBytes(KEY_SALT_BYTES);
  const nonce = randomBytes(NONCE_BYTES);
  const key = await pbkdf2AesKey(deviceId, { salt, iterations: KEY_ITERATIONS });
  const sealed = await aesGcmEncrypt(key, nonce, utf8(token));
  const whole = new Uint8Array(salt.length + nonce.length + sealed.length);
  whole.set(salt, 0);
  whole.set(nonce, salt.length);
  whole.set(sealed, salt.length + nonce.length);
  return toBase64(whole);
}

/**
 * Opens text sealed by `encryptToken`. Anything that does not open under `deviceId`'s key
 * (another device, altered or truncated text, not Base64) gives empty text.
 */
export async function decryptStoredToken(
  sealedText: string | null | undefined,
  deviceId: string = getDeviceId(),
): Promise<string> {
  if (typeof sealedText !== 'string' || sealedText === '') return '';
  try {
    const whole = fromBase64(sealedText);
    if (whole.length < KEY_SALT_BYTES + NONCE_BYTES) return '';
    const salt = whole.slice(0, KEY_SALT_BYTES);
    const nonce = whole.slice(KEY_SALT_BYTES, KEY_SALT_BYTES + NONCE_BYTES);
    const sealed = whole.slice(KEY_SALT_BYTES + NONCE_BYTES);
    const key = await pbkdf2AesKey(deviceId, { salt, iterations: KEY_ITERATIONS });
    return decoder.decode(await aesGcmDecrypt(key, nonce, sealed));
  } catch (error) {
    console.warn('[offline] stored token could not be decrypted:', errorName(error));
    return '';
  }
}

// The error's name only: the message of a failed decryption says nothing useful and the
// input must not reach the log.
function errorName(error: unknown): string {
  return error instanceof Error ? error.name : typeof error;
}
