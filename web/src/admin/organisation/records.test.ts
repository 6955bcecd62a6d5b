import { describe, expect, it } from 'vitest';
import type { Row } from '../../platform/operation/records';
import { toBusiness, toUserProfile } from './records';
import { classifyActivity, isBusinessVisible } from '../../platform/activity-scope';

describe('activity visibility', () => {
  it.each<[string | null, string, 'system' | 'business']>([
    ['MASTER_ADMIN', 'inventory_add', 'system'],
    ['cashier', 'System_backup', 'system'],
    ['store_manager', 'master_admin_store_delete', 'system'],
    ['cashier', 'sale_create', 'business'],
    [null, 'admin_review', 'business'],
  ])('role %s with action %s is a %s entry', (role, actionType, scope) => {
    const classified = classifyActivity(role, actionType);
    const system = scope === 'system';
    expect(classified).toEqual({
      scope,
      visibilityScope: system ? 'master_admin' : 'business',
      isMasterAdminAction: system,
      platformAdminOnly: system,
      actorRole: role,
    });
    expect(isBusinessVisible({ ...classified, userRole: role, actionType })).toBe(!system);
  });

  it.each<[string, Row]>([
    ['system scope', { scope: 'system' }],
    ['operator visibility', { visibilityScope: 'master_admin' }],
    ['stored operator flag', { isMasterAdminAction: 1 }],
    ['operator-only flag', { platformAdminOnly: true }],
    ['operator as actor', { actorRole: ' Master_Admin ' }],
  ])('an entry with %s is hidden from the store', (_name, fields) => {
    expect(isBusinessVisible({ scope: 'business', actionType: 'sale_create', ...fields })).toBe(
      false,
    );
  });
});

describe('reading a store', () => {
  it('fills defaults, leaves absent fields out and normalises the type', () => {
    const business = toBusiness(
      {
        id: 'b1',
        name: 'Kato Hardware',
        address: null,
        businessType: 'Hardware Store',
        receiptFooterNote: null,
        phoneVerified: 1,
        multiBranchOptIn: 0,
        estimatedStaffCount: 4,
        createdAt: '2024-01-02T03:04:05.000Z',
      },
      'local',
    );
    expect(business).toMatchObject({
      id: 'b1',
      businessType: 'hardware_store',
      receiptFooterNote: 'Thank you for shopping with us.',
      receiptPrefix: 'RCPT',
      receiptTemplate: 'simple_pos',
      receiptLogoUrl: null,
      phoneVerified: true,
      multiBranchOptIn: false,
      estimatedStaffCount: 4,
      conflictStatus: 'clean',
      deletedAt: null,
    });
    expect(business).not.toHaveProperty('address');
    expect(business).not.toHaveProperty('phone');
    expect(business).not.toHaveProperty('ownerDisplayName');
  });

  it.each([
    ['general_trade', 'other'],
    ['Hardware Store', 'hardware_store'],
    ['corner_kiosk', 'other'],
  ])('a stored type %s reads as %s', (stored, key) => {
    expect(toBusiness({ businessType: stored }, 'local').businessType).toBe(key);
  });

  it('takes snake_case and short contact names from cloud rows only', () => {
    const row = { currency_code: 'KES', phone: '+254 700', business_type: 'agrovet' };
    expect(toBusiness(row, 'cloud')).toMatchObject({
      currencyCode: 'KES',
      phone: '+254 700',
      businessType: 'agrovet',
    });
    const local = toBusiness(row, 'local');
    expect(local).not.toHaveProperty('currencyCode');
    expect(local.businessType).toBe('other');
  });

  it('prefers the camelCase column when both are present', () => {
    const row = { contactEmail: 'shop@kato.example', email: 'old@kato.example' };
    expect(toBusiness(row, 'cloud').email).toBe('shop@kato.example');
  });
});

describe('reading a user profile', () => {
  it('accepts the cloud’s alternative names and fills defaults', () => {
    expect(toUserProfile({ id: 'u1', display_name: 'Amina', business_id: 'b1' }, 'cloud')).toEqual({
      uid: 'u1',
      email: '',
      displayName: 'Amina',
      role: 'salesperson',
      businessId: 'b1',
      branchId: null,
      businessName: null,
      status: 'active',
      createdAt: null,
      deletedAt: null,
    });
  });
});
