// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { createElement as h } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { BarcodeInput } from './BarcodeInput';
import { CAMERA_UNSUPPORTED_MESSAGE } from './detector';

afterEach(cleanup);

// What a hand scanner does: one keydown and input per character, then its terminators.
function scan(field: HTMLInputElement, code: string, endings: readonly string[]) {
  for (const key of code) {
    fireEvent.keyDown(field, { key });
    fireEvent.change(field, { target: { value: field.value + key } });
  }
  for (const key of endings) fireEvent.keyDown(field, { key });
}

function mount(clock: { now: number }) {
  const codes: string[] = [];
  render(
    h(BarcodeInput, {
      onScan: (code: string) => codes.push(code),
      buttonLabel: 'Add to cart',
      autoFocus: true,
      now: () => clock.now,
    }),
  );
  const field = screen.getByPlaceholderText<HTMLInputElement>('Scan or enter barcode');
  return { codes, field };
}

describe('BarcodeInput', () => {
  it('hands over each scanned code once, whatever the scanner ends it with', () => {
    const clock = { now: 1_000 };
    const { codes, field } = mount(clock);
    expect(document.activeElement).toBe(field);

    scan(field, '6001', ['Enter', 'Tab']);
    expect(codes).toEqual(['6001']);
    expect(field.value).toBe('');
    expect(document.activeElement).toBe(field);

    clock.now += 100;
    scan(field, '6001', ['Enter']);
    expect(codes).toEqual(['6001']);
    expect(field.value).toBe('');

    clock.now += 600;
    scan(field, '6001', ['Tab']);
    scan(field, '7002', ['Enter']);
    expect(codes).toEqual(['6001', '6001', '7002']);
  });

  it('submits typed text with the lookup button and keeps the cursor in the field', () => {
    const { codes, field } = mount({ now: 0 });
    fireEvent.change(field, { target: { value: ' 12 34\r\n' } });
    fireEvent.click(screen.getByRole('button', { name: 'Add to cart' }));
    expect(codes).toEqual(['1234']);
    expect(document.activeElement).toBe(field);
    fireEvent.click(screen.getByRole('button', { name: 'Add to cart' }));
    expect(codes).toEqual(['1234']);
  });

  it('swallows only the Tab that ends a scan, so a keyboard user can still leave the field', () => {
    const { field } = mount({ now: 5_000 });
    const tabPrevented = () => {
      const tab = new KeyboardEvent('keydown', { key: 'Tab', bubbles: true, cancelable: true });
      act(() => {
        field.dispatchEvent(tab);
      });
      return tab.defaultPrevented;
    };
    expect(tabPrevented()).toBe(false);
    scan(field, '6001', ['Enter']);
    expect([tabPrevented(), tabPrevented()]).toEqual([true, false]);
  });

  it('says the camera is not supported where the web view cannot film', () => {
    mount({ now: 0 });
    fireEvent.click(screen.getByRole('button', { name: 'Camera' }));
    expect(screen.getByRole('alert').textContent).toBe(CAMERA_UNSUPPORTED_MESSAGE);
    expect(screen.getByRole('button', { name: 'Camera' }).getAttribute('aria-pressed')).toBe(
      'true',
    );
  });
});
