// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { createElement as h, useState } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import type { ItemUnit } from '../../units';
import { emptyItemForm, type ItemForm } from '../item-form';
import { ItemFormCard } from './ItemFormCard';

afterEach(cleanup);

interface Seen {
  form: ItemForm;
  units: ItemUnit[];
}

function mount(start: Partial<ItemForm>, businessType = 'hardware_store'): Seen {
  const seen: Seen = { form: emptyItemForm(), units: [] };
  let next = 0;
  function Harness() {
    const [form, setForm] = useState<ItemForm>({ ...emptyItemForm(), ...start });
    const [units, setUnits] = useState<ItemUnit[]>([]);
    const [open, setOpen] = useState(true);
    seen.form = form;
    seen.units = units;
    return h(ItemFormCard, {
      form,
      onForm: (change) => setForm(change),
      units,
      onUnits: setUnits,
      businessType,
      currencyCode: 'UGX',
      editing: false,
      saving: false,
      supplierNames: [],
      newId: () => `unit-${String((next += 1))}`,
      onSubmit: () => undefined,
      onCancel: () => undefined,
      open,
      onOpen: setOpen,
    });
  }
  render(h(Harness));
  return seen;
}

const carton: Partial<ItemForm> = {
  unit: 'Carton',
  sellingPrice: '30000',
  alternateEnabled: true,
  alternateUnit: 'Bottle',
  conversionRate: '24',
};

describe('the item form', () => {
  it('names the item by the business type and offers its units first', () => {
    mount({});
    expect(screen.getByLabelText('Product name')).toBeTruthy();
    const units = screen.getByLabelText<HTMLSelectElement>('Unit');
    expect([...units.options].slice(0, 4).map((option) => option.text)).toEqual([
      'Select unit',
      'Piece',
      'Bag',
      'Box',
    ]);
  });

  it('prices the bottle from the carton until the price is overridden', () => {
    const seen = mount(carton);
    const price = screen.getByLabelText<HTMLInputElement>('Final selling-unit price');
    expect(price.value).toBe('1250');
    expect(price.readOnly).toBe(true);
    fireEvent.click(screen.getByLabelText('Override price'));
    expect(seen.form).toMatchObject({ alternateOverridden: true, alternatePrice: '1250' });
    expect(price.readOnly).toBe(false);
    expect(
      screen.getByText('This unit has a custom price and was not automatically changed.'),
    ).toBeTruthy();
  });

  it('marks the bottle price as typed by hand in manual mode', () => {
    const seen = mount(carton);
    fireEvent.change(screen.getByLabelText('Pricing mode'), { target: { value: 'manual' } });
    expect(seen.form).toMatchObject({ pricingMode: 'manual', alternateOverridden: true });
    expect(screen.getByLabelText('Selling-unit price')).toBeTruthy();
  });

  it('adds sub-units only below a complete alternate unit, and drops them when it is unticked', () => {
    const seen = mount({ ...carton, conversionRate: '' });
    const add = screen.getByRole<HTMLButtonElement>('button', { name: 'Add sub-unit' });
    expect(add.disabled).toBe(true);
    fireEvent.change(screen.getByLabelText('Conversion'), { target: { value: '24' } });
    expect(add.disabled).toBe(false);
    fireEvent.click(add);
    expect(seen.units.map((unit) => unit.conversionToSmallestUnit)).toEqual([48, 2, 1]);
    expect(screen.getByText('|-- New sub-unit')).toBeTruthy();

    fireEvent.click(screen.getByLabelText('Alternate sell unit'));
    expect(seen.units).toEqual([]);
  });

  it('restores a step that is not a positive number when the field is left', () => {
    const seen = mount(carton);
    fireEvent.click(screen.getByRole('button', { name: 'Add sub-unit' }));
    const step = screen.getByLabelText<HTMLInputElement>('1 Bottle equals');
    fireEvent.change(step, { target: { value: '0' } });
    fireEvent.blur(step);
    expect(step.value).toBe('2');
    fireEvent.change(step, { target: { value: '4' } });
    fireEvent.blur(step);
    expect(seen.units.map((unit) => unit.conversionToSmallestUnit)).toEqual([96, 4, 1]);
  });

  it('clears the stock fields for a service', () => {
    const seen = mount({ ...carton, name: 'Delivery', quantity: '3', barcode: '600100' });
    fireEvent.click(screen.getByRole('button', { name: 'Service' }));
    expect(seen.form).toMatchObject({
      type: 'service',
      category: 'service',
      unit: 'service',
      name: 'Delivery',
      quantity: '',
      barcode: '',
      alternateEnabled: false,
    });
    expect(screen.getByLabelText('Service fee (UGX)')).toBeTruthy();
  });
});
