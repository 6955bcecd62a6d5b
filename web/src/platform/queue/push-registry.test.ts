import { describe, expect, it } from 'vitest';
import { registerDomainPushHandlers } from '../../data/facade/push-handlers';
import { SYNC_CHANGE_TYPES } from './change-types';
import { pushRegistry, PushRegistry, type PushHandler } from './push-registry';

registerDomainPushHandlers();

const noop: PushHandler = () => Promise.resolve();

describe('push handler registry', () => {
  it('has exactly one handler for every change type the queue holds', () => {
    expect([...pushRegistry.types()].sort()).toEqual([...SYNC_CHANGE_TYPES].sort());
  });

  it('refuses a type registered twice, and keeps the table it refused out whole', () => {
    const registry = new PushRegistry();
    registry.register({ ADD_PRODUCT: noop });
    expect(() => registry.register({ CREATE_DEBTOR: noop, ADD_PRODUCT: noop })).toThrow(
      'Push handlers are already registered for ADD_PRODUCT.',
    );
    expect(registry.types()).toEqual(['ADD_PRODUCT']);
    expect(registry.handlerFor('CREATE_DEBTOR')).toBeUndefined();
  });
});
