// Screenshots for looking at the screens by eye; they are not compared by the tests.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';

export function screensDir(): string {
  return process.env.KORVANI_SCREENS_DIR ?? '/tmp/screens';
}

export async function snap(page: Page, name: string): Promise<void> {
  const dir = screensDir();
  mkdirSync(dir, { recursive: true });
  const { width } = page.viewportSize() ?? { width: 0 };
  await page.screenshot({ path: join(dir, `${name}-${width}.png`), fullPage: true });
}
