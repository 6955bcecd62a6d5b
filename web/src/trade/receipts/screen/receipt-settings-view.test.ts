import { describe, expect, it } from 'vitest';
import { toBusiness } from '../../../admin/organisation/records';
import {
  EMPTY_FORM,
  LOGO_TOO_LARGE,
  LOGO_WRONG_TYPE,
  changesFromForm,
  formFromBusiness,
  isLogoDataUrl,
  livePreviewOf,
  logoProblem,
  receiptSettingsAccess,
  sampleReceipt,
} from './receipt-settings-view';

const STORE = toBusiness(
  {
    id: 'store-kato',
    name: 'Kato Hardware',
    contactPhone: '0700 000 000',
    contactEmail: 'shop@kato.example',
    address: 'Plot 4',
    receiptEmail: 'receipts@kato.example',
    receiptPrefix: 'kh',
  },
  'local',
);

describe('who may edit receipt settings', () => {
  it.each([
    ['business_owner', 'store-kato', 'allowed'],
    ['store_manager', 'store-kato', 'allowed'],
    ['store_manager', null, 'no-business'],
    ['cashier', 'store-kato', 'manager-only'],
    ['master_admin', null, 'manager-only'],
    [undefined, undefined, 'manager-only'],
  ] as const)('%s of %s: %s', (role, businessId, access) => {
    expect(receiptSettingsAccess(role, businessId)).toBe(access);
  });
});

describe('the form', () => {
  it('starts from the receipt fields, else the store contacts, else the defaults', () => {
    expect(formFromBusiness(STORE)).toEqual({
      logoUrl: null,
      template: 'simple_pos',
      prefix: 'KH',
      phone: '0700 000 000',
      email: 'receipts@kato.example',
      address: 'Plot 4',
      taxNumber: '',
      slogan: '',
      footer: 'Thank you for shopping with us.',
    });
  });

  it.each([
    [
      'blanks become none, or their default',
      { ...EMPTY_FORM, prefix: '  ', footer: ' ', phone: ' ', slogan: '' },
      {
        receiptPrefix: 'RCPT',
        receiptFooterNote: 'Thank you for shopping with us.',
        receiptPhone: null,
        receiptSlogan: null,
        receiptLogoUrl: null,
      },
    ],
    [
      'texts are trimmed and the prefix saved in capitals',
      {
        ...EMPTY_FORM,
        prefix: ' inv ',
        email: ' a@b.example ',
        taxNumber: ' 1000 ',
        template: 'invoice' as const,
        logoUrl: 'data:image/png;base64,AAAA',
      },
      {
        receiptPrefix: 'INV',
        receiptEmail: 'a@b.example',
        taxNumber: '1000',
        receiptTemplate: 'invoice',
        receiptLogoUrl: 'data:image/png;base64,AAAA',
      },
    ],
  ])('save: %s', (_case, form, expected) => {
    expect(changesFromForm(form)).toMatchObject(expected);
  });
});

describe('logo files', () => {
  it.each([
    [{ type: 'image/png', size: 750_000 }, null],
    [{ type: 'image/jpeg', size: 1 }, null],
    [{ type: 'image/webp', size: 10 }, null],
    [{ type: 'image/png', size: 750_001 }, LOGO_TOO_LARGE],
    [{ type: 'image/svg+xml', size: 100 }, LOGO_WRONG_TYPE],
    [{ type: 'application/pdf', size: 900_000 }, LOGO_WRONG_TYPE],
    [{ type: '', size: 100 }, LOGO_WRONG_TYPE],
  ])('%o: %s', (file, problem) => {
    expect(logoProblem(file)).toBe(problem);
  });

  it.each([
    ['data:image/png;base64,iVBOR', true],
    ['data:image/webp;base64,UklG', true],
    ['data:image/svg+xml;base64,PHN2', false],
    ['data:text/html;base64,PGgx', false],
    [null, false],
  ])('read as %s: accepted %s', (url, accepted) => {
    expect(isLogoDataUrl(url)).toBe(accepted);
  });
});

describe('the sample sale', () => {
  const now = new Date('2026-03-01T10:00:00.000Z');

  it('carries the unsaved form and the user', () => {
    const form = { ...formFromBusiness(STORE), prefix: 'new', template: 'invoice' as const };
    const receipt = sampleReceipt({
      business: STORE,
      form,
      userBusinessName: 'Profile name',
      userDisplayName: '',
      now,
    });
    expect(receipt).toMatchObject({
      businessName: 'Kato Hardware',
      cashierName: 'Cashier',
      clientName: 'Walk-in customer',
      receiptNumber: 'NEW-000123',
      totalAmount: 11_000,
      template: 'invoice',
      business: { receiptPrefix: 'NEW', receiptEmail: 'receipts@kato.example' },
    });
    const preview = livePreviewOf(receipt);
    expect(preview.receiptLine).toBe('Receipt: NEW-000123');
    expect(preview.rows.map((row) => row.quantity)).toEqual(['0.5 kg', '2 Piece']);
    expect(preview.totalLine).toBe(`Total: ${(11_000).toLocaleString()}`);
    expect(preview.initials).toBe('KA');
  });

  it('names a store without a record after the profile, else the product', () => {
    const base = { business: null, form: EMPTY_FORM, userDisplayName: 'Amina', now };
    expect(sampleReceipt({ ...base, userBusinessName: 'Kato' }).businessName).toBe('Kato');
    expect(sampleReceipt({ ...base, userBusinessName: null }).businessName).toBe('Korvani Trade');
  });
});
