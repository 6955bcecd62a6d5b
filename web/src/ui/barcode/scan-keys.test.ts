import { describe, expect, it } from 'vitest';
import { cleanBarcode, decideScan, keyAction, REPEAT_GUARD_MS, type LastScan } from './scan-keys';

describe('cleanBarcode', () => {
  it.each([
    ['6001234567890', '6001234567890'],
    ['6001234567890\r\n', '6001234567890'],
    ['\t 600 123\t4567890 ', '6001234567890'],
    ['  \r\n\t', ''],
    ['ABC-12/x', 'ABC-12/x'],
  ])('%j becomes %j', (raw, clean) => {
    expect(cleanBarcode(raw)).toBe(clean);
  });
});

describe('decideScan', () => {
  const last: LastScan = { code: '111', at: 10_000 };
  it.each<[string, string, LastScan | null, number, string | null]>([
    ['first code', '111', null, 10_000, '111'],
    ['blank text', ' \r\n', null, 10_000, null],
    ['same code at once (Enter then Tab)', '111\t', last, 10_000, null],
    ['same code just inside the guard', '111', last, 10_000 + REPEAT_GUARD_MS - 1, null],
    ['same code once the guard ran out', '111', last, 10_000 + REPEAT_GUARD_MS, '111'],
    ['another code at once', '222', last, 10_001, '222'],
  ])('%s', (_name, text, previous, now, expected) => {
    const decision = decideScan(text, previous, now);
    if (expected === null) {
      expect(decision).toEqual({ kind: 'ignore', last: previous });
    } else {
      expect(decision).toEqual({
        kind: 'submit',
        code: expected,
        last: { code: expected, at: now },
      });
    }
  });

  it('keeps the time of the first scan so a held trigger cannot renew the guard', () => {
    let remembered: LastScan | null = null;
    const handed: string[] = [];
    for (const now of [0, 200, 400, 600]) {
      const decision = decideScan('555', remembered, now);
      remembered = decision.last;
      if (decision.kind === 'submit') handed.push(`${decision.code}@${now}`);
    }
    expect(handed).toEqual(['555@0', '555@600']);
  });
});

describe('keyAction', () => {
  const justScanned: LastScan = { code: '111', at: 5_000 };
  it.each<[string, string, string, LastScan | null, number, ReturnType<typeof keyAction>]>([
    ['Enter with text', 'Enter', '123', null, 0, 'submit'],
    ['Enter on an empty field (the guard decides)', 'Enter', '', null, 0, 'submit'],
    ['Tab with text', 'Tab', '123', null, 0, 'submit'],
    ['Tab ending a scan that Enter already sent', 'Tab', '', justScanned, 5_010, 'swallow'],
    [
      'a second Tab right after that one',
      'Tab',
      '',
      { ...justScanned, tailSeen: true },
      5_020,
      'pass',
    ],
    ['Tab on an empty field long after a scan', 'Tab', '', justScanned, 9_000, 'pass'],
    ['Tab on an empty field before any scan', 'Tab', '', null, 0, 'pass'],
    ['a digit', '7', '12', null, 0, 'pass'],
  ])('%s', (_name, key, text, last, now, expected) => {
    expect(keyAction(key, text, last, now)).toBe(expected);
  });
});
