// @vitest-environment jsdom
// The privacy policy and terms of use that the sign-in and sign-up footers link to: real
// routes showing the text files the installation serves, and a plain message when the file
// cannot be had.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { cleanup, render, screen } from '@testing-library/react';
import { createElement as h } from 'react';
import { MemoryRouter } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { App } from '../../shell/App';
import { LEGAL_PAGES, LEGAL_TEXT_UNAVAILABLE, parseLegalText } from './legal-text';

// Vitest runs from web/, whose public/ folder is what the server hands out.
const PUBLIC_DIR = join(process.cwd(), 'public');

/** The network edge: the files of web/public as a server would answer them. */
function serve(answer: (path: string) => Response) {
  const requested: string[] = [];
  vi.stubGlobal('fetch', (input: string) => {
    requested.push(input);
    return Promise.resolve(answer(input));
  });
  return requested;
}

function publicFile(path: string): Response {
  const text = readFileSync(join(PUBLIC_DIR, path), 'utf8');
  return new Response(text, { headers: { 'content-type': 'text/plain; charset=utf-8' } });
}

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe('legal pages', () => {
  it.each(Object.values(LEGAL_PAGES))('$path shows the served $file', async (page) => {
    const requested = serve(publicFile);
    render(h(MemoryRouter, { initialEntries: [page.path] }, h(App)));
    expect(await screen.findByRole('heading', { level: 1, name: page.title })).toBeTruthy();
    const blocks = parseLegalText(await publicFile(page.file).text());
    const firstHeading = blocks.find((block) => block.kind === 'heading')!;
    expect(await screen.findByRole('heading', { level: 2, name: firstHeading.text })).toBeTruthy();
    expect(requested).toEqual([page.file]);
  });

  it.each([
    [
      'a missing file that the server answers with the app page',
      () =>
        new Response('<!doctype html><div id="root"></div>', {
          headers: { 'content-type': 'text/html' },
        }),
    ],
    ['a failed request', () => new Response('gone', { status: 503 })],
  ])('shows a message instead of %s', async (_name, answer) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    serve(answer);
    render(h(MemoryRouter, { initialEntries: [LEGAL_PAGES.terms.path] }, h(App)));
    expect((await screen.findByRole('alert')).textContent).toContain(LEGAL_TEXT_UNAVAILABLE);
    expect(warn).toHaveBeenCalledWith('[legal] Terms of Use unavailable:', expect.any(String));
  });
});

describe('legal text', () => {
  it('reads headings after "#" and joins the lines of a paragraph', () => {
    expect(parseLegalText('# Title\r\nline one\n  line two\n\n\n## Next \nlast\n#\n')).toEqual([
      { kind: 'heading', text: 'Title' },
      { kind: 'paragraph', text: 'line one line two' },
      { kind: 'heading', text: 'Next' },
      { kind: 'paragraph', text: 'last' },
    ]);
  });
});
