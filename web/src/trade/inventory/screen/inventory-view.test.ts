import { describe, expect, it } from 'vitest';
import type { StockItem } from '../../catalogue';
import {
  PAGE_SIZE,
  categoryText,
  emptyListText,
  listedItems,
  matchingItems,
  unitText,
  visibleItems,
} from './inventory-view';

function item(name: string, fields: Partial<StockItem> = {}): StockItem {
  return {
    id: name,
    name,
    category: 'cement',
    unit: 'Bag',
    barcode: null,
    ...fields,
  } as StockItem;
}

describe('the stock list', () => {
  const items = [
    item('Delivery', { category: 'service', unit: 'service' }),
    item('Cement', { barcode: '600100' }),
    item('Soda', { category: 'soft_drinks', unit: 'Carton' }),
  ];
  const listed = listedItems(items);

  it('lists goods before services, each in the order given', () => {
    expect(listed.map((entry) => entry.item.name)).toEqual(['Cement', 'Soda', 'Delivery']);
  });

  it.each([
    ['', ['Cement', 'Soda', 'Delivery']],
    ['  CEMENT ', ['Cement']],
    ['600100', ['Cement']],
    ['carton', ['Soda']],
    ['soft_drinks', ['Soda']],
    ['service', ['Delivery']],
    ['nothing like it', []],
  ])('search %j keeps %j', (search, names) => {
    expect(matchingItems(listed, search).map((entry) => entry.item.name)).toEqual(names);
  });

  it('shows one page of rows and more on request', () => {
    const many = listedItems(
      Array.from({ length: 250 }, (_, index) => item(`Item ${String(index)}`)),
    );
    expect(visibleItems(many, PAGE_SIZE)).toHaveLength(100);
    expect(visibleItems(many, PAGE_SIZE * 3)).toHaveLength(250);
  });

  it.each([
    ['soft_drinks', 'Soft drinks'],
    ['prescription_drugs', 'Prescription drugs'],
    ['animal_feeds_bulk', 'Animal feeds_bulk'],
    ['other', 'Other'],
  ])('reads category %s as %s', (category, text) => {
    expect(categoryText(category)).toBe(text);
  });

  it('names the unit of goods and services', () => {
    expect(unitText(item('A', { unit: null }))).toBe('-');
    expect(unitText(item('B', { category: 'service', unit: 'Hour' }))).toBe('service');
  });

  it('says why the list is empty', () => {
    expect(emptyListText(' soap ')).toBe('No items match "soap".');
    expect(emptyListText('')).toBe('No items added yet. Use the Quick Add form above.');
  });
});
