// One end-to-end environment: korvani-cloud on the bundle's port serving the built front end,
// with its own database, development mailbox and set-up key; and Debian's Chromium.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';
import { inject } from 'vitest';
import { startCloudServer, type CloudServer, type Mail } from '../../support/cloud-server';

const run = promisify(execFile);

export interface E2eCloud {
  /** Where the web app and the cloud both live, e.g. "http://127.0.0.1:41234". */
  readonly url: string;
  readonly setupKey: string;
  readonly server: CloudServer;
  mailbox(): Promise<Mail[]>;
  /** Rows of a query on the cloud's database, each row's columns joined by "|". */
  query(sql: string): Promise<string[]>;
  stop(): Promise<void>;
}

/** A korvani-cloud on the bundle's port serving the front end built into `distDir`. */
export function startCloudServing(distDir: string, extraArgs: string[] = []): Promise<CloudServer> {
  const app = inject('korvaniE2eApp');
  // Later flags win over the helper's own: the bundle was built for this port and key.
  return startCloudServer({
    siteUrl: `http://127.0.0.1:${app.port}`,
    args: [
      '--listen',
      `127.0.0.1:${app.port}`,
      '--publishable-key',
      app.publishableKey,
      '--web-dist',
      distDir,
      ...extraArgs,
    ],
  });
}

export async function startE2eCloud(): Promise<E2eCloud> {
  const app = inject('korvaniE2eApp');
  const url = `http://127.0.0.1:${app.port}`;
  const server = await startCloudServing(app.distDir, ['--setup-key', app.setupKey]);
  return {
    url,
    setupKey: app.setupKey,
    server,
    async mailbox() {
      const response = await fetch(`${url}/dev/mail`, { headers: { apikey: app.publishableKey } });
      if (!response.ok) throw new Error(`GET /dev/mail answered ${response.status}`);
      return (await response.json()) as Mail[];
    },
    async query(sql: string) {
      const { stdout } = await run('psql', [
        '--no-psqlrc',
        '-v',
        'ON_ERROR_STOP=1',
        '-At',
        '-d',
        server.databaseUrl,
        '-c',
        sql,
      ]);
      return stdout.split('\n').filter((line) => line !== '');
    },
    stop: () => server.stop(),
  };
}

/** The newest mail to `to` once it has arrived. */
export async function waitForMail(cloud: E2eCloud, to: string, after = 0): Promise<Mail> {
  for (let attempt = 0; attempt < 50; attempt += 1) {
    const mails = (await cloud.mailbox()).filter((mail) => mail.to === to.toLowerCase());
    if (mails.length > after) return mails.at(-1)!;
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  throw new Error(`no mail to ${to} arrived`);
}

/** The first web address in a mail's text. */
export function linkIn(mail: Mail): string {
  const match = /https?:\/\/\S+/.exec(mail.text);
  if (!match) throw new Error(`no link in mail "${mail.subject}"`);
  return match[0];
}

export function chromiumPath(): string {
  return process.env.KORVANI_CHROMIUM ?? '/usr/bin/chromium';
}

export async function launchBrowser(): Promise<Browser> {
  return chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    args: ['--no-sandbox', '--disable-dev-shm-usage'],
  });
}

export const DESKTOP_VIEWPORT = { width: 1440, height: 900 };
export const PHONE_VIEWPORT = { width: 390, height: 844 };

/** A fresh browser profile (own storage) with one page; page errors fail the page's test. */
export async function openPage(
  browser: Browser,
  viewport = DESKTOP_VIEWPORT,
): Promise<{ context: BrowserContext; page: Page; errors: string[] }> {
  const context = await browser.newContext({ viewport });
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (error) => errors.push(error.message));
  return { context, page, errors };
}
