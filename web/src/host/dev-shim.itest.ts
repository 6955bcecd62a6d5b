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

  it('rejects a command outside the permission list with the host message as a plain string', async () => {
    await expect(rejection(invoke('plugin:shell|execute', { program: 'sh' }))).resolves.toEqual({
      rejected: 'command plugin:shell|execute is not allowed',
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
    expect(outcome).toEqual({ rejected: 'unauthorized' });
  });
});
