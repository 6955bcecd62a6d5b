// Loads a fresh copy of the local store (no shared opening handle yet) whose log lines
// are recorded instead of printed.
import { vi } from 'vitest';

export interface LogEntry {
  level: 'info' | 'warn' | 'error';
  text: string;
  details: unknown[];
}

export async function freshStore() {
  vi.resetModules();
  const store = await import('../../src/store/db');
  const { setStoreLogger } = await import('../../src/store/log');
  const log: LogEntry[] = [];
  const record =
    (level: LogEntry['level']) =>
    (text: unknown, ...details: unknown[]) =>
      log.push({ level, text: String(text), details });
  setStoreLogger({ info: record('info'), warn: record('warn'), error: record('error') });
  return { ...store, log };
}

export type Store = Awaited<ReturnType<typeof freshStore>>;

export function linesAt(log: LogEntry[], level: LogEntry['level']): string[] {
  return log.filter((entry) => entry.level === level).map((entry) => entry.text);
}
