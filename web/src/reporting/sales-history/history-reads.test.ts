import { describe, expect, it } from 'vitest';
import { withCurrentProductSaleNames } from './history-reads';

describe('product sale rows from the cloud', () => {
  it('take older column names and fill a missing total', () => {
    const cases: [Record<string, unknown>, Record<string, unknown>][] = [
      [
        {
          patientName: 'Amina',
          salespersonName: 'Joel',
          salespersonUid: 'u1',
          quantity: 3,
          sellingPrice: 2500,
        },
        { clientName: 'Amina', staffName: 'Joel', staffUid: 'u1', totalAmount: 7500 },
      ],
      [
        {
          clientName: 'Bosco',
          patientName: 'old',
          staffName: 'Ruth',
          totalAmount: 0,
          quantity: 2,
          sellingPrice: 10,
        },
        { clientName: 'Bosco', staffName: 'Ruth', totalAmount: 0 },
      ],
      [
        {
          clientName: null,
          patientName: 'Kato',
          totalAmount: null,
          quantity: 1.5,
          sellingPrice: 1000,
        },
        { clientName: 'Kato', totalAmount: 1500 },
      ],
    ];
    for (const [row, expected] of cases) {
      expect(withCurrentProductSaleNames(row)).toMatchObject(expected);
    }
  });
});
