// Keystroke handling of the barcode field. A hand scanner types the code and ends it with
// Enter, Tab or both; these rules turn that stream into one submission per code.

/** The same code handed over again within this time is the scanner's second terminator. */
export const REPEAT_GUARD_MS = 500;

/** The code as the screen receives it: scanners pad with line ends, tabs and blanks. */
export function cleanBarcode(text: string): string {
  return text.replace(/[\r\n\t ]/g, '');
}

/** The last code handed to the screen and when, in ms. */
export interface LastScan {
  code: string;
  at: number;
  /** A scanner's trailing Tab after this code was already swallowed. */
  tailSeen?: boolean;
}

export type ScanDecision =
  { kind: 'submit'; code: string; last: LastScan } | { kind: 'ignore'; last: LastScan | null };

/** Whether a submitted text becomes a code for the screen, and what to remember of it. */
export function decideScan(text: string, last: LastScan | null, now: number): ScanDecision {
  const code = cleanBarcode(text);
  if (code === '') return { kind: 'ignore', last };
  if (last && last.code === code && now - last.at < REPEAT_GUARD_MS) {
    return { kind: 'ignore', last };
  }
  return { kind: 'submit', code, last: { code, at: now } };
}

/**
 * What a key press in the field does. Enter and Tab submit the typed text. The first Tab on an
 * empty field right after a submission is the tail of a scanner's "Enter, Tab" ending and is
 * swallowed so the cursor stays for the next scan; any other Tab on an empty field moves
 * focus as usual, so the field never traps a keyboard user.
 */
export function keyAction(
  key: string,
  text: string,
  last: LastScan | null,
  now: number,
): 'submit' | 'swallow' | 'pass' {
  if (key === 'Enter') return 'submit';
  if (key !== 'Tab') return 'pass';
  if (cleanBarcode(text) !== '') return 'submit';
  if (last && !last.tailSeen && now - last.at < REPEAT_GUARD_MS) return 'swallow';
  return 'pass';
}
