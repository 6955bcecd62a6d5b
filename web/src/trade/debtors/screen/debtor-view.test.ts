import { describe, expect, it } from 'vitest';
import type { Debtor, DebtorPayment, DebtorTransaction } from '../records';
import {
  agingBuckets,
  debtorFigures,
  debtorReportCsv,
  filterDebtors,
  paymentAmountProblem,
  receivedOn,
  statementRows,
  statementSummary,
  statusLabel,
} from './debtor-view';

function debtor(fields: Partial<Debtor>): Debtor {
  return {
    id: 'd1',
    businessId: 'store',
    branchId: null,
    name: 'Okello',
    phone: '',
    email: null,
    address: null,
    creditLimit: 0,
    currentBalance: 0,
    status: 'outstanding',
    notes: null,
    createdAt: '2024-01-01T00:00:00.000Z',
    updatedAt: '2024-01-01T00:00:00.000Z',
    idempotencyKey: 'k',
    ...fields,
  };
}

function sale(fields: Partial<DebtorTransaction>): DebtorTransaction {
  return {
    id: 't',
    businessId: 'store',
    branchId: null,
    debtorId: 'd1',
    saleId: null,
    transactionType: 'credit_sale',
    amount: 0,
    paidAmount: 0,
    balanceAmount: 0,
    dueDate: null,
    status: 'outstanding',
    notes: null,
    createdAt: '2024-01-01T00:00:00.000Z',
    idempotencyKey: 'k',
    ...fields,
  };
}

function payment(fields: Partial<DebtorPayment>): DebtorPayment {
  return {
    id: 'p',
    businessId: 'store',
    branchId: null,
    debtorId: 'd1',
    transactionId: null,
    amount: 0,
    paymentMethod: 'cash',
    paymentDate: '2024-01-01T00:00:00.000Z',
    notes: null,
    receivedBy: 'u',
    createdAt: '2024-01-01T00:00:00.000Z',
    idempotencyKey: 'k',
    ...fields,
  };
}

describe('a debtor statement', () => {
  const ledger = {
    transactions: [
      sale({
        id: 's1',
        amount: 50000,
        paidAmount: 20000,
        balanceAmount: 0,
        createdAt: '2024-03-01T10:00:00Z',
      }),
      sale({ id: 's2', amount: 4000, balanceAmount: 0, createdAt: '2024-03-09T08:00:00Z' }),
      sale({
        id: 'w',
        transactionType: 'write_off',
        amount: 30000,
        createdAt: '2024-03-20T09:00:00Z',
      }),
    ],
    payments: [
      payment({
        id: 'p2',
        amount: 4000,
        paymentMethod: 'mobile_money',
        paymentDate: '2024-03-09T08:00:00Z',
      }),
      payment({
        id: 'p1',
        amount: 1000,
        paymentMethod: 'cash',
        paymentDate: '2024-03-05T12:00:00Z',
      }),
    ],
  };

  it('interleaves sales, payments and the write-off by date, debits and credits apart', () => {
    expect(statementRows(ledger).map((row) => [row.key, row.entry, row.debit, row.credit])).toEqual(
      [
        ['t-s1', 'Credit sale', 50000, 0],
        ['p-p1', 'Payment (cash)', 0, 1000],
        // Same moment: the sale was recorded before the payment that followed it.
        ['t-s2', 'Credit sale', 4000, 0],
        ['p-p2', 'Payment (mobile_money)', 0, 4000],
        ['t-w', 'Debt write-off', 30000, 0],
      ],
    );
  });

  it('sums the credit sales only, opening at 0 and closing at the balance', () => {
    expect(statementSummary(debtor({ currentBalance: 0 }), ledger)).toEqual({
      opening: 0,
      creditSales: 54000,
      closing: 0,
    });
  });
});

describe('the figures', () => {
  it('adds balances to the cent and counts overdue and cleared debtors', () => {
    const debtors = [
      debtor({ id: 'a', currentBalance: 0.1, status: 'overdue' }),
      debtor({ id: 'b', currentBalance: 0.2, status: 'overdue' }),
      debtor({ id: 'c', currentBalance: 1000.7, status: 'partially_paid' }),
      debtor({ id: 'd', currentBalance: 0, status: 'cleared' }),
    ];
    expect(debtorFigures(debtors, 25)).toEqual({
      totalDebtors: 4,
      outstanding: 1001,
      receivedToday: 25,
      overdue: 0.3,
      cleared: 1,
    });
  });

  it('counts as received today only payments of the local calendar day', () => {
    const today = new Date(2024, 5, 12, 15, 0);
    const payments = [
      payment({ amount: 0.1, paymentDate: new Date(2024, 5, 12, 0, 5).toISOString() }),
      payment({ amount: 0.2, paymentDate: new Date(2024, 5, 12, 23, 55).toISOString() }),
      payment({ amount: 99, paymentDate: new Date(2024, 5, 11, 23, 59).toISOString() }),
      payment({ amount: 99, paymentDate: 'not a date' }),
    ];
    expect(receivedOn(payments, today)).toBe(0.3);
  });
});

describe('the list filters', () => {
  const debtors = [
    debtor({ id: 'a', name: 'Nakato Stores', phone: '0701 555000', status: 'cleared' }),
    debtor({ id: 'b', name: 'Okello Hardware', phone: '0772 100200', status: 'partially_paid' }),
  ];
  it.each([
    ['name, any case', 'NAKATO', 'all', ['a']],
    ['phone', '100200', 'all', ['b']],
    ['across name and phone', 'hardware 0772', 'all', ['b']],
    ['status only', '', 'partially_paid', ['b']],
    ['search and status together', 'nakato', 'partially_paid', []],
  ] as const)('by %s', (_case, search, status, ids) => {
    expect(filterDebtors(debtors, search, status).map((d) => d.id)).toEqual(ids);
  });

  it('shows a status with its first underscore as a space', () => {
    expect(statusLabel('partially_paid')).toBe('partially paid');
  });
});

describe('the debtor report CSV', () => {
  it('quotes name and phone, doubling quotes, and writes the balance as a plain number', () => {
    const text = debtorReportCsv([
      debtor({
        name: 'Mama "Big" Shop, Ltd',
        phone: '0700 1',
        status: 'overdue',
        currentBalance: 12500.5,
      }),
      debtor({ name: 'Plain', phone: '', status: 'cleared', currentBalance: 0 }),
    ]);
    expect(text).toBe(
      [
        'Customer,Phone,Status,Outstanding',
        '"Mama ""Big"" Shop, Ltd","0700 1",overdue,12500.5',
        '"Plain","",cleared,0',
      ].join('\n'),
    );
  });
});

describe('aging of what is owed', () => {
  const now = new Date('2024-06-30T12:00:00Z');
  it('puts the balance on the newest sales, since payments settle the oldest first', () => {
    const sales = [
      sale({ debtorId: 'a', amount: 500, createdAt: '2024-06-20T00:00:00Z' }),
      sale({ debtorId: 'a', amount: 700, paidAmount: 200, createdAt: '2024-05-15T00:00:00Z' }),
      sale({ debtorId: 'a', amount: 900, createdAt: '2024-02-01T00:00:00Z' }),
      sale({ debtorId: 'b', amount: 100, createdAt: '2024-06-29T00:00:00Z' }),
    ];
    const debtors = [
      debtor({ id: 'a', currentBalance: 800 }),
      // Owes more than its recorded sales: the rest is older than any of them.
      debtor({ id: 'b', currentBalance: 150.25 }),
      debtor({ id: 'c', currentBalance: 0 }),
    ];
    expect(agingBuckets(debtors, sales, now)).toEqual({
      '0-30 days': 600,
      '31-60 days': 300,
      '61-90 days': 0,
      'Over 90 days': 50.25,
    });
  });
});

describe('a payment amount', () => {
  it.each([
    [0.01, 100, null],
    [100, 100, null],
    [100.004, 100, null],
    [0, 100, 'Enter an amount of at least 0.01.'],
    [Number.NaN, 100, 'Enter an amount of at least 0.01.'],
    [100.5, 100, 'The amount is above the outstanding balance.'],
  ])('of %s toward %s', (amount, balance, problem) => {
    expect(paymentAmountProblem(amount, balance)).toBe(problem);
  });
});
