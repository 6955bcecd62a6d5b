// The few cryptographic steps of the offline session, on the web view's WebCrypto:
// random bytes, PBKDF2-HMAC-SHA-256 and Base64 with the standard alphabet.

const encoder = new TextEncoder();

function subtle(): SubtleCrypto {
  const source = globalThis.crypto as Partial<Crypto> | undefined;
  if (source?.subtle === undefined) {
    throw new Error('Secure cryptography is not available in this window.');
  }
  return source.subtle;
}

export function utf8(text: string): Uint8Array<ArrayBuffer> {
  return encoder.encode(text);
}

export function randomBytes(length: number): Uint8Array<ArrayBuffer> {
  return globalThis.crypto.getRandomValues(new Uint8Array(length));
}

export function toBase64(bytes: Uint8Array): string {
  // btoa takes one character per byte; spreading a large array at once would overflow the stack.
  let binary = '';
  const chunk = 0x8000;
  for (let start = 0; start < bytes.length; start += chunk) {
    binary += String.fromCharCode(...bytes.subarray(start, start + chunk));
  }
  return btoa(binary);
}

/** Decodes standard Base64; throws on text that is not Base64. */
export function fromBase64(text: string): Uint8Array<ArrayBuffer> {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export interface Pbkdf2Parameters {
  readonly salt: Uint8Array<ArrayBuffer>;
  readonly iterations: number;
}

async function passwordKey(password: string): Promise<CryptoKey> {
  return subtle().importKey('raw', utf8(password), 'PBKDF2', false, ['deriveBits', 'deriveKey']);
}

/** 256 bits of PBKDF2-HMAC-SHA-256 over the UTF-8 password. */
export async function pbkdf2Bits(
  password: string,
  { salt, iterations }: Pbkdf2Parameters,
): Promise<Uint8Array<ArrayBuffer>> {
  const key = await passwordKey(password);
  const bits = await subtle().deriveBits(
    { name: 'PBKDF2', hash: 'SHA-256', salt, iterations },
    key,
    256,
  );
  return new Uint8Array(bits);
}

/** An AES-256-GCM key derived with PBKDF2-HMAC-SHA-256 from the UTF-8 password. */
export async function pbkdf2AesKey(
  password: string,
  { salt, iterations }: Pbkdf2Parameters,
): Promise<CryptoKey> {
  const key = await passwordKey(password);
  return subtle().deriveKey(
    { name: 'PBKDF2', hash: 'SHA-256', salt, iterations },
    key,
    { name: 'AES-GCM', length: 256 },
    false,
    ['encrypt', 'decrypt'],
  );
}

export async function aesGcmEncrypt(
  key: CryptoKey,
  nonce: Uint8Array<ArrayBuffer>,
  plain: Uint8Array<ArrayBuffer>,
): Promise<Uint8Array<ArrayBuffer>> {
  const sealed = await subtle().encrypt({ name: 'AES-GCM', iv: nonce }, key, plain);
  return new Uint8Array(sealed);
}

/** Rejects when the tag does not verify (wrong key or altered text). */
export async function aesGcmDecrypt(
  key: CryptoKey,
  nonce: Uint8Array<ArrayBuffer>,
  sealed: Uint8Array<ArrayBuffer>,
): Promise<Uint8Array<ArrayBuffer>> {
  const plain = await subtle().decrypt({ name: 'AES-GCM', iv: nonce }, key, sealed);
  return new Uint8Array(plain);
}
