// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { Table, type TableColumn } from './Table';

interface Item {
  id: string;
  name: string;
  stock: number;
  price: number;
}

const COLUMNS: TableColumn<Item>[] = [
  { key: 'name', header: 'Item', cell: (row) => row.name, hideable: false },
  { key: 'stock', header: 'Stock', cell: (row) => row.stock },
  { key: 'price', header: 'Price', label: 'Selling price', cell: (row) => row.price },
];
const ROWS: Item[] = [{ id: 'a', name: 'Cement 50kg', stock: 12, price: 32000 }];

function renderTable() {
  return render(
    <Table
      caption="Items"
      columns={COLUMNS}
      rows={ROWS}
      rowKey={(row) => row.id}
      columnsKey="inventory.items"
    />,
  );
}

function headers(): string[] {
  return screen.getAllByRole('columnheader').map((cell) => cell.textContent ?? '');
}

describe('Table column choice', () => {
  beforeEach(() => localStorage.clear());
  afterEach(cleanup);

  it('hides a ticked-off column, remembers it per table key, and shows it again', () => {
    renderTable();
    fireEvent.click(screen.getByRole('button', { name: 'Columns 2/2' }));
    const menu = screen.getByRole('group', { name: 'Show columns' });
    // The always-shown column is not offered; the label overrides the header text.
    expect(within(menu).getAllByRole('checkbox')).toHaveLength(2);
    fireEvent.click(within(menu).getByLabelText('Selling price'));

    expect(headers()).toEqual(['Item', 'Stock']);
    expect(screen.getAllByRole('cell')).toHaveLength(2);
    expect(localStorage.getItem('korvani:cols:inventory.items')).toBe('["price"]');

    cleanup();
    renderTable();
    expect(headers()).toEqual(['Item', 'Stock']);
    fireEvent.click(screen.getByRole('button', { name: 'Columns 1/2' }));
    fireEvent.click(screen.getByLabelText('Selling price'));
    expect(headers()).toEqual(['Item', 'Stock', 'Price']);
  });

  it('closes the menu on Escape and ignores a stored key for a column it does not have', () => {
    localStorage.setItem('korvani:cols:inventory.items', '["name","barcode"]');
    renderTable();
    expect(headers()).toEqual(['Item', 'Stock', 'Price']);
    fireEvent.click(screen.getByRole('button', { name: 'Columns 2/2' }));
    fireEvent.keyDown(screen.getByRole('group', { name: 'Show columns' }), { key: 'Escape' });
    expect(screen.queryByRole('group', { name: 'Show columns' })).toBeNull();
  });
});
