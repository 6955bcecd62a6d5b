// The currency of the page: set by the authentication context from the signed-in user's
// store, read by every screen that shows money. Changes raise a version number, call the
// subscribers and raise a window event, so both plain functions and React can follow it.

import { DEFAULT_CURRENCY, findCurrency } from './currency';
import { raiseWindowEvent } from './window-events';

export const CURRENCY_CHANGED_EVENT = 'korvani:currency-changed';

export interface CurrencySetting {
  readonly code: string;
  readonly symbol: string;
}

let current: CurrencySetting = { code: DEFAULT_CURRENCY.code, symbol: DEFAULT_CURRENCY.symbol };
let version = 0;
const subscribers = new Set<() => void>();

export function getCurrency(): CurrencySetting {
  return current;
}

export function getCurrencyVersion(): number {
  return version;
}

/** Registers `listener` for currency changes; the returned function removes it again. */
export function subscribeCurrency(listener: () => void): () => void {
  // A wrapper per subscription, so the same function subscribed twice is removed once per call.
  const entry = () => listener();
  subscribers.add(entry);
  return () => {
    subscribers.delete(entry);
  };
}

/**
 * Makes `code` the page's currency. An unknown code falls back to the default currency; a
 * symbol without visible characters is replaced by the table's symbol for the code.
 */
export function setCurrency(code?: string | null, symbol?: string | null): void {
  const entry = findCurrency(code);
  const next: CurrencySetting = {
    code: entry.code,
    symbol: hasVisibleText(symbol) ? symbol : entry.symbol,
  };
  if (next.code === current.code && next.symbol === current.symbol) return;

  current = next;
  version += 1;
  notifySubscribers();
  raiseWindowEvent(CURRENCY_CHANGED_EVENT, { code: next.code, symbol: next.symbol });
}

function notifySubscribers(): void {
  for (const subscriber of [...subscribers]) {
    try {
      subscriber();
    } catch (error) {
      // One broken screen must not keep the others on the old currency.
      console.warn('[currency] subscriber failed:', error);
    }
  }
}

function hasVisibleText(value: string | null | undefined): value is string {
  return typeof value === 'string' && value.trim() !== '';
}
