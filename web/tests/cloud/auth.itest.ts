// The cloud service's auth API as supabase-js uses it: sign-up with mail confirmation,
// password sign-in, rotating refresh tokens, user updates, sign-out, password recovery.
import { createHmac, randomBytes } from 'node:crypto';
import type { SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  cloudClient,
  followLink,
  fragmentParams,
  lastMailTo,
  linkIn,
  startCloudServer,
  type CloudServer,
} from '../support/cloud-server';

let server: CloudServer;

beforeAll(async () => {
  server = await startCloudServer();
});

afterAll(async () => {
  await server?.stop();
});

const PASSWORD = 'Counter-2024';

function newEmail(): string {
  return `user-${randomBytes(5).toString('hex')}@shop.korvani.test`;
}

/** Signs a user up and follows the confirmation link; returns the address. */
async function confirmedUser(password = PASSWORD): Promise<string> {
  const email = newEmail();
  const { error } = await cloudClient(server).auth.signUp({ email, password });
  expect(error).toBeNull();
  await followLink(linkIn(await lastMailTo(server, email)));
  return email;
}

async function signedIn(email: string, password = PASSWORD): Promise<SupabaseClient> {
  const client = cloudClient(server);
  const { error } = await client.auth.signInWithPassword({ email, password });
  expect(error).toBeNull();
  return client;
}

async function accessToken(client: SupabaseClient): Promise<string> {
  const { data } = await client.auth.getSession();
  if (!data.session) throw new Error('no session');
  return data.session.access_token;
}

function signJwt(header: object, claims: object, secret: string): string {
  const encode = (part: object) => Buffer.from(JSON.stringify(part)).toString('base64url');
  const input = `${encode(header)}.${encode(claims)}`;
  return `${input}.${createHmac('sha256', secret).update(input).digest('base64url')}`;
}

function decodeClaims(token: string): Record<string, unknown> {
  const body = token.split('.')[1] ?? '';
  return JSON.parse(Buffer.from(body, 'base64url').toString()) as Record<string, unknown>;
}

describe('sign-up and confirmation', () => {
  it('mails a confirmation link that signs the user in, after which password sign-in works', async () => {
    const email = newEmail();
    const client = cloudClient(server);
    const { data, error } = await client.auth.signUp({
      email: email.toUpperCase(),
      password: PASSWORD,
      options: {
        emailRedirectTo: `${server.siteUrl}/auth/callback/`,
        data: { owner_name: 'Amina', business_name: 'Amina Hardware' },
      },
    });
    expect(error).toBeNull();
    expect(data.session).toBeNull();
    expect(data.user?.email).toBe(email);
    expect(data.user?.identities).toHaveLength(1);
    expect(data.user?.user_metadata).toMatchObject({ owner_name: 'Amina' });
    expect(data.user?.email_confirmed_at).toBeUndefined();

    const mail = await lastMailTo(server, email);
    expect(mail.subject).toBe('Confirm your signup');
    const landing = await followLink(linkIn(mail));
    expect(`${landing.origin}${landing.pathname}`).toBe(`${server.siteUrl}/auth/callback/`);
    const params = fragmentParams(landing);
    expect(params).toMatchObject({ token_type: 'bearer', type: 'signup', expires_in: '3600' });
    expect(Number(params.expires_at)).toBeGreaterThan(Date.now() / 1000 + 3500);

    // The fragment's session is a working one.
    const fromLink = cloudClient(server);
    const restored = await fromLink.auth.setSession({
      access_token: params.access_token ?? '',
      refresh_token: params.refresh_token ?? '',
    });
    expect(restored.error).toBeNull();
    expect(restored.data.user?.email).toBe(email);
    expect(restored.data.user?.email_confirmed_at).toBeTruthy();

    const signIn = await client.auth.signInWithPassword({ email, password: PASSWORD });
    expect(signIn.error).toBeNull();
    const claims = decodeClaims(signIn.data.session?.access_token ?? '');
    expect(claims).toMatchObject({
      sub: signIn.data.user?.id,
      role: 'authenticated',
      aud: 'authenticated',
      email,
      aal: 'aal1',
      user_metadata: { owner_name: 'Amina', business_name: 'Amina Hardware' },
    });
    expect(claims.session_id).toEqual(expect.any(String));
    expect(Number(claims.exp) - Number(claims.iat)).toBe(3600);
  });

  it('refuses sign-in before confirmation, duplicate sign-up, weak passwords and bad addresses', async () => {
    const client = cloudClient(server);
    const pending = newEmail();
    await client.auth.signUp({ email: pending, password: PASSWORD });
    const early = await client.auth.signInWithPassword({ email: pending, password: PASSWORD });
    expect(early.error).toMatchObject({
      message: 'Email not confirmed',
      code: 'email_not_confirmed',
      status: 400,
    });

    // A taken address is answered like a new one, without identities and with nothing of the
    // account it belongs to; its owner hears of the attempt by mail instead.
    const confirmed = await confirmedUser();
    const duplicate = await client.auth.signUp({ email: confirmed, password: 'Another-2024' });
    expect(duplicate.error).toBeNull();
    expect(duplicate.data.user).toMatchObject({
      email: confirmed,
      identities: [],
      user_metadata: {},
    });

    const weak = await client.auth.signUp({ email: newEmail(), password: 'short' });
    expect(weak.error).toMatchObject({ code: 'weak_password', status: 422 });
    expect(weak.error?.message).toBe('Password should be at least 8 characters.');

    const badAddress = await client.auth.signUp({ email: 'not an address', password: PASSWORD });
    expect(badAddress.error).toMatchObject({ code: 'email_address_invalid', status: 400 });
  });

  it('lets a confirmation link be used once, and only to go back to the site', async () => {
    const email = newEmail();
    await cloudClient(server).auth.signUp({
      email,
      password: PASSWORD,
      options: { emailRedirectTo: 'https://evil.example/steal' },
    });
    const link = linkIn(await lastMailTo(server, email));
    const first = await followLink(link);
    expect(first.origin).toBe(server.siteUrl);
    expect(fragmentParams(first).access_token).toBeTruthy();

    const again = await followLink(link);
    expect(fragmentParams(again)).toEqual({
      error: 'access_denied',
      error_code: 'otp_expired',
      error_description: 'Email link is invalid or has expired',
    });
  });

  it('exchanges the link for a session in the auth code flow', async () => {
    const email = newEmail();
    const client = cloudClient(server, { auth: { flowType: 'pkce' } });
    await client.auth.signUp({
      email,
      password: PASSWORD,
      options: { emailRedirectTo: `${server.siteUrl}/auth/callback/` },
    });
    const landing = await followLink(linkIn(await lastMailTo(server, email)));
    expect(landing.hash).toBe('');
    const code = landing.searchParams.get('code') ?? '';
    expect(code).not.toBe('');

    const exchangeRaw = (verifier: string) =>
      fetch(`${server.url}/auth/v1/token?grant_type=pkce`, {
        method: 'POST',
        headers: { apikey: server.publishableKey, 'Content-Type': 'application/json' },
        body: JSON.stringify({ auth_code: code, code_verifier: verifier }),
      });
    // Only the verifier of the client that asked for the code opens it.
    const stranger = await exchangeRaw('x'.repeat(64));
    expect(stranger.status).toBe(400);
    expect(await stranger.json()).toMatchObject({ error_code: 'bad_code_verifier' });

    const exchanged = await client.auth.exchangeCodeForSession(code);
    expect(exchanged.error).toBeNull();
    expect(exchanged.data.user?.email).toBe(email);
    expect(exchanged.data.user?.email_confirmed_at).toBeTruthy();

    const replay = await exchangeRaw('x'.repeat(64));
    expect(replay.status).toBe(404);
    expect(await replay.json()).toMatchObject({ error_code: 'flow_state_not_found' });
  });
});

describe('password sign-in', () => {
  it('answers a wrong password or unknown account with the same error', async () => {
    const email = await confirmedUser();
    const client = cloudClient(server);
    for (const attempt of [
      { email, password: 'Wrong-password-1' },
      { email: newEmail(), password: PASSWORD },
    ]) {
      const { data, error } = await client.auth.signInWithPassword(attempt);
      expect(data.session).toBeNull();
      expect(error).toMatchObject({
        message: 'Invalid login credentials',
        code: 'invalid_credentials',
        status: 400,
      });
    }
  });

  it('pauses an account after repeated failures, even for the right password', async () => {
    const email = await confirmedUser();
    const client = cloudClient(server);
    for (let i = 0; i < 5; i += 1) {
      const { error } = await client.auth.signInWithPassword({ email, password: `Wrong-${i}-pw` });
      expect(error?.code).toBe('invalid_credentials');
    }
    for (const password of ['Wrong-5-pw', PASSWORD]) {
      const { error } = await client.auth.signInWithPassword({ email, password });
      expect(error).toMatchObject({ code: 'over_request_rate_limit', status: 429 });
      expect(error?.message).toMatch(/rate limit/i);
    }
  });
});

describe('tokens', () => {
  it('rotates refresh tokens; a used one is refused and ends the session', async () => {
    const client = await signedIn(await confirmedUser());
    const first = (await client.auth.getSession()).data.session;
    const refreshed = await client.auth.refreshSession({
      refresh_token: first?.refresh_token ?? '',
    });
    expect(refreshed.error).toBeNull();
    const second = refreshed.data.session;
    expect(second?.refresh_token).not.toBe(first?.refresh_token);
    expect(decodeClaims(second?.access_token ?? '').session_id).toBe(
      decodeClaims(first?.access_token ?? '').session_id,
    );

    // Retried at once (the first answer lost on a bad line): the same next token, session kept.
    const retried = await cloudClient(server).auth.refreshSession({
      refresh_token: first?.refresh_token ?? '',
    });
    expect(retried.error).toBeNull();
    expect(retried.data.session?.refresh_token).toBe(second?.refresh_token);

    // Once the next token is used, the old one coming back is a copy someone held.
    const third = await cloudClient(server).auth.refreshSession({
      refresh_token: second?.refresh_token ?? '',
    });
    expect(third.error).toBeNull();
    const replayed = await cloudClient(server).auth.refreshSession({
      refresh_token: first?.refresh_token ?? '',
    });
    expect(replayed.error).toMatchObject({
      message: 'Invalid Refresh Token: Already Used',
      code: 'refresh_token_already_used',
    });
    // Someone held a copy of a used token, so the whole session is over.
    const afterReuse = await cloudClient(server).auth.refreshSession({
      refresh_token: third.data.session?.refresh_token ?? '',
    });
    expect(afterReuse.error?.code).toBe('refresh_token_not_found');

    const unknown = await cloudClient(server).auth.refreshSession({ refresh_token: 'made-up' });
    expect(unknown.error?.code).toBe('refresh_token_not_found');
  });

  it('refuses access tokens that are forged, altered or expired', async () => {
    const client = await signedIn(await confirmedUser());
    const token = await accessToken(client);
    expect((await client.auth.getUser(token)).error).toBeNull();

    const claims = decodeClaims(token);
    const now = Math.floor(Date.now() / 1000);
    const [header, body, signature] = token.split('.');
    const otherUser = Buffer.from(JSON.stringify({ ...claims, sub: crypto.randomUUID() })).toString(
      'base64url',
    );
    const forged: Record<string, string> = {
      'changed body': `${header}.${otherUser}.${signature}`,
      'alg none': `${Buffer.from('{"alg":"none","typ":"JWT"}').toString('base64url')}.${body}.`,
      'other secret': signJwt(
        { alg: 'HS256', typ: 'JWT' },
        claims,
        'not-the-server-secret-at-all!!',
      ),
      expired: signJwt(
        { alg: 'HS256', typ: 'JWT' },
        { ...claims, iat: now - 7200, exp: now - 60 },
        server.jwtSecret,
      ),
    };
    for (const [name, bad] of Object.entries(forged)) {
      const { data, error } = await client.auth.getUser(bad);
      expect(data.user, name).toBeNull();
      expect(error, name).toMatchObject({ code: 'bad_jwt', status: 403 });

      const rest = await fetch(`${server.url}/rest/v1/businesses?select=id`, {
        headers: { apikey: server.publishableKey, Authorization: `Bearer ${bad}` },
      });
      expect(rest.status, name).toBe(401);
    }
  });
});

describe('user updates and sign-out', () => {
  it('changes the password: the old one stops working and other devices are signed out', async () => {
    const email = await confirmedUser();
    const laptop = await signedIn(email);
    const phone = await signedIn(email);

    const same = await laptop.auth.updateUser({ password: PASSWORD });
    expect(same.error).toMatchObject({ code: 'same_password', status: 422 });

    const changed = await laptop.auth.updateUser({
      password: 'Brand-new-2025',
      data: { display_name: 'Amina N.' },
    });
    expect(changed.error).toBeNull();
    expect(changed.data.user?.user_metadata).toMatchObject({ display_name: 'Amina N.' });

    const old = await cloudClient(server).auth.signInWithPassword({ email, password: PASSWORD });
    expect(old.error?.code).toBe('invalid_credentials');
    await signedIn(email, 'Brand-new-2025');

    expect((await laptop.auth.getUser(await accessToken(laptop))).error).toBeNull();
    const phoneUser = await phone.auth.getUser(await accessToken(phone));
    expect(phoneUser.error?.name).toBe('AuthSessionMissingError');
  });

  it('moves the account to a new address once that address confirms it', async () => {
    const email = await confirmedUser();
    const client = await signedIn(email);
    const taken = await client.auth.updateUser({ email: await confirmedUser() });
    expect(taken.error).toMatchObject({ code: 'email_exists', status: 422 });

    const newAddress = newEmail();
    const requested = await client.auth.updateUser(
      { email: newAddress },
      { emailRedirectTo: `${server.siteUrl}/settings/` },
    );
    expect(requested.error).toBeNull();
    expect(requested.data.user?.email).toBe(email);
    expect(requested.data.user?.new_email).toBe(newAddress);

    const landing = await followLink(linkIn(await lastMailTo(server, newAddress)));
    expect(landing.pathname).toBe('/settings/');
    expect(fragmentParams(landing).type).toBe('email_change');
    await signedIn(newAddress);
    const old = await cloudClient(server).auth.signInWithPassword({ email, password: PASSWORD });
    expect(old.error?.code).toBe('invalid_credentials');
  });

  it.each([
    { scope: 'global' as const, thisDevice: false, otherDevice: false },
    { scope: 'local' as const, thisDevice: false, otherDevice: true },
    { scope: 'others' as const, thisDevice: true, otherDevice: false },
  ])('signs out with scope $scope', async ({ scope, thisDevice, otherDevice }) => {
    const email = await confirmedUser();
    const device = await signedIn(email);
    const other = await signedIn(email);
    const deviceSession = (await device.auth.getSession()).data.session;
    const otherSession = (await other.auth.getSession()).data.session;

    expect((await device.auth.signOut({ scope })).error).toBeNull();

    const stillValid = async (refreshToken: string | undefined) =>
      (await cloudClient(server).auth.refreshSession({ refresh_token: refreshToken ?? '' }))
        .error === null;
    expect(await stillValid(deviceSession?.refresh_token)).toBe(thisDevice);
    expect(await stillValid(otherSession?.refresh_token)).toBe(otherDevice);
  });
});

describe('password recovery', () => {
  it('mails a link that signs the user in for a new password', async () => {
    const email = await confirmedUser();
    const client = cloudClient(server);
    const resetPage = `${server.siteUrl}/reset-password/?source=mobile`;
    const request = await client.auth.resetPasswordForEmail(email, { redirectTo: resetPage });
    expect(request.error).toBeNull();

    const mail = await lastMailTo(server, email);
    expect(mail.subject).toBe('Reset your password');
    const landing = await followLink(linkIn(mail));
    expect(`${landing.origin}${landing.pathname}${landing.search}`).toBe(resetPage);
    const params = fragmentParams(landing);
    expect(params.type).toBe('recovery');

    const restored = await client.auth.setSession({
      access_token: params.access_token ?? '',
      refresh_token: params.refresh_token ?? '',
    });
    expect(restored.error).toBeNull();
    expect((await client.auth.updateUser({ password: 'Recovered-2025' })).error).toBeNull();
    await signedIn(email, 'Recovered-2025');

    // A second request within the mail interval is held back.
    const tooSoon = await client.auth.resetPasswordForEmail(email, { redirectTo: resetPage });
    expect(tooSoon.error).toMatchObject({ code: 'over_email_send_rate_limit', status: 429 });
    expect(tooSoon.error?.message).toMatch(/rate limit/i);
  });

  it('answers an unknown address like a known one, without sending mail', async () => {
    const before = (await server.mailbox()).length;
    const { error } = await cloudClient(server).auth.resetPasswordForEmail(newEmail());
    expect(error).toBeNull();
    expect(await server.mailbox()).toHaveLength(before);
  });
});

describe('gateway', () => {
  it('refuses requests without the publishable key', async () => {
    const settings = `${server.url}/auth/v1/settings`;
    const missing = await fetch(settings);
    expect(missing.status).toBe(401);
    expect(await missing.json()).toMatchObject({ message: 'No API key found in request' });

    const wrong = await fetch(settings, { headers: { apikey: 'sb_publishable_wrong' } });
    expect(wrong.status).toBe(401);
    expect(await wrong.json()).toMatchObject({ message: 'Invalid API key' });

    const right = await fetch(settings, { headers: { apikey: server.publishableKey } });
    expect(right.status).toBe(200);
    expect(await right.json()).toMatchObject({ external: { email: true } });

    const wrongClient = cloudClient({ ...server, publishableKey: 'sb_publishable_wrong' });
    const { error } = await wrongClient.auth.signInWithPassword({
      email: newEmail(),
      password: PASSWORD,
    });
    expect(error).toMatchObject({ message: 'Invalid API key', status: 401 });
  });

  it('answers CORS preflights for the site only', async () => {
    const preflight = (origin: string) =>
      fetch(`${server.url}/auth/v1/token?grant_type=password`, {
        method: 'OPTIONS',
        headers: {
          Origin: origin,
          'Access-Control-Request-Method': 'POST',
          'Access-Control-Request-Headers': 'apikey, authorization, x-client-info, content-type',
        },
      });
    const allowed = await preflight(server.siteUrl);
    expect(allowed.headers.get('access-control-allow-origin')).toBe(server.siteUrl);
    expect(allowed.headers.get('access-control-allow-headers')).toContain('x-client-info');
    const foreign = await preflight('https://evil.example');
    expect(foreign.headers.get('access-control-allow-origin')).toBeNull();
  });
});
