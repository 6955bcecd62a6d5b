import { describe, expect, it, vi } from 'vitest';
import { decryptStoredToken, encryptToken } from './token-crypto';
import { fromBase64, toBase64 } from './web-crypto';

const DEVICE = '6f1c1a8e-4b53-4f2e-9a53-2f8f7f0b1c11';

describe('sealed tokens', () => {
  it.each([
    ['an access token', 'eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJ1LTEifQ.c2lnbmF0dXJl'],
    ['text outside ASCII', 'pässwörd — 密码 😀'],
    ['a long token', 'x'.repeat(70_000)],
  ])('%s opens again under the same device id', async (_name, token) => {
    const sealed = await encryptToken(token, DEVICE);
    expect(sealed).toMatch(/^[A-Za-z0-9+/]+={0,2}$/);
    await expect(decryptStoredToken(sealed, DEVICE)).resolves.toBe(token);
  });

  it('lays out salt, nonce, ciphertext and tag, fresh for every sealing', async () => {
    const first = fromBase64(await encryptToken('abc', DEVICE));
    const second = fromBase64(await encryptToken('abc', DEVICE));
    expect(first).toHaveLength(16 + 12 + 3 + 16);
    expect(toBase64(first.slice(0, 28))).not.toBe(toBase64(second.slice(0, 28)));
  });

  it('seals an empty token to empty text', async () => {
    await expect(encryptToken('', DEVICE)).resolves.toBe('');
  });

  it.each([
    ['another device id', async () => encryptToken('secret', 'other-device')],
    ['altered ciphertext', async () => flipLastByte(await encryptToken('secret', DEVICE))],
    ['text cut short', async () => (await encryptToken('secret', DEVICE)).slice(0, 36)],
    ['fewer than 28 bytes', () => Promise.resolve(toBase64(new Uint8Array(27)))],
    ['not Base64', () => Promise.resolve('%%% not base64 %%%')],
    ['empty text', () => Promise.resolve('')],
  ])('%s opens to empty text', async (_name, make) => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    await expect(decryptStoredToken(await make(), DEVICE)).resolves.toBe('');
  });

  it('never writes the sealed text to the log', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const sealed = await encryptToken('secret', 'other-device');
    await decryptStoredToken(sealed, DEVICE);
    expect(JSON.stringify(warn.mock.calls)).not.toContain(sealed);
  });
});

function flipLastByte(sealed: string): string {
  const bytes = fromBase64(sealed);
  bytes[bytes.length - 1] = (bytes[bytes.length - 1] ?? 0) ^ 0x01;
  return toBase64(bytes);
}
