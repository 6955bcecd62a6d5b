import { describe, expect, it } from 'vitest';
import { failureDetail, STAFF_CREATE_MESSAGES, staffCreationRefusal } from './staff-user';

describe('who may create staff users', () => {
  const owner = { role: 'business_owner', businessId: 'shop' };
  it.each([
    ['no profile', null, { role: 'cashier', businessId: 'shop' }, STAFF_CREATE_MESSAGES.notAdmin],
    [
      'a cashier',
      { role: 'cashier', businessId: 'shop' },
      { role: 'cashier', businessId: 'shop' },
      STAFF_CREATE_MESSAGES.notAdmin,
    ],
    ['an owner, own store', owner, { role: 'cashier', businessId: 'shop' }, null],
    [
      'an owner, other store',
      owner,
      { role: 'cashier', businessId: 'other' },
      STAFF_CREATE_MESSAGES.otherStore,
    ],
    [
      'an owner, no store given',
      owner,
      { role: 'cashier', businessId: null },
      STAFF_CREATE_MESSAGES.otherStore,
    ],
    [
      'a store manager, another store',
      { role: 'store_manager', businessId: 'shop' },
      { role: 'viewer', businessId: 'other' },
      'You can only create users for your own store.',
    ],
    [
      'an owner making a platform operator',
      owner,
      { role: 'master_admin', businessId: 'shop' },
      STAFF_CREATE_MESSAGES.noMasterAdmin,
    ],
    [
      'an owner making a platform operator without a store, as the form sends one',
      owner,
      { role: 'master_admin', businessId: null },
      STAFF_CREATE_MESSAGES.noMasterAdmin,
    ],
    [
      'a store manager making a platform operator for another store',
      { role: 'store_manager', businessId: 'shop' },
      { role: 'master_admin', businessId: 'other' },
      STAFF_CREATE_MESSAGES.noMasterAdmin,
    ],
    [
      'the platform operator, any store and role',
      { role: 'master_admin', businessId: null },
      { role: 'master_admin', businessId: 'x' },
      null,
    ],
  ])('%s', (_name, caller, user, expected) => {
    expect(staffCreationRefusal(caller, user)).toBe(expected);
  });
});

describe('failureDetail', () => {
  it.each([
    [
      'JSON error',
      409,
      'Conflict',
      'application/json',
      '{"error":"Email already registered"}',
      'Email already registered',
    ],
    [
      'JSON message',
      400,
      'Bad Request',
      'application/json; charset=utf-8',
      '{"message":"bad role"}',
      'bad role',
    ],
    [
      'an HTML page',
      502,
      'Bad Gateway',
      'text/html',
      '<html><body><h1>Bad\n  gateway</h1></body></html>',
      'Bad gateway',
    ],
    ['nothing', 500, 'Internal Server Error', '', '', 'HTTP 500 Internal Server Error'],
    ['a long text', 500, '', 'text/plain', 'x'.repeat(300), 'x'.repeat(240)],
  ])('%s', (_name, status, statusText, contentType, body, expected) => {
    expect(failureDetail(status, statusText, contentType, body)).toBe(expected);
  });
});
