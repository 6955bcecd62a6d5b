import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startBridgeServer, type BridgeServer } from '../../tests/support/bridge-server';
import { installDevShim } from './dev-shim';
import { invoke } from './bridge';

let server: BridgeServer;

beforeAll(async () => {
  server = await startBridgeServer();
});

afterAll(async () => {
  await server.stop();
});

const rejection = (promise: Promise<unknown>) =>
  promise.then(
    (value) => ({ resolved: value }),
    (reason: unknown) => ({ rejected: reason }),
  );

describe('dev shim against the bridge server', () => {
  it('answers a command through the global bridge object', async () => {
    await expect(invoke<string>('plugin:app|name')).resolves.toEqual(expect.any(String));
  });

  it('rejects a command outside the permission list with the host message and code', async () => {
    const outcome = await rejection(invoke('plugin:shell|execute', { program: 'sh' }));
    expect(outcome).toEqual({
      rejected: expect.objectContaining({
        message: 'command plugin:shell|execute is not allowed',
        code: 'not_allowed',
      }) as unknown,
    });
  });

  it('is refused with a wrong token', async () => {
    const target = {};
    const wrong = installDevShim({
      baseUrl: server.baseUrl,
      token: 'not-the-token',
      target,
      quiet: true,
    });
    const outcome = await rejection(wrong.bridge.invoke('plugin:app|name'));
    wrong.uninstall();
    expect(outcome).toEqual({
      rejected: expect.objectContaining({
        message: 'unauthorized',
        code: 'transport_failed',
      }) as unknown,
    });
  });
});
