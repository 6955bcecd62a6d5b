// The privacy policy and terms of use are plain text files served beside the app (web/public/
// legal), so the operator of an installation replaces them without touching the code: a line
// starting with "#" is a heading, blank lines separate paragraphs.

export type LegalBlock = { kind: 'heading' | 'paragraph'; text: string };

export const LEGAL_PAGES = {
  privacy: { path: '/privacy-policy', title: 'Privacy Policy', file: '/legal/privacy-policy.txt' },
  terms: { path: '/terms-of-use', title: 'Terms of Use', file: '/legal/terms-of-use.txt' },
} as const;

export type LegalPageKey = keyof typeof LEGAL_PAGES;

export const LEGAL_TEXT_UNAVAILABLE =
  'This page could not be loaded. Check your connection and try again.';

export function parseLegalText(text: string): LegalBlock[] {
  const blocks: LegalBlock[] = [];
  let paragraph: string[] = [];
  const endParagraph = () => {
    if (paragraph.length > 0) blocks.push({ kind: 'paragraph', text: paragraph.join(' ') });
    paragraph = [];
  };
  for (const raw of text.replace(/\r\n?/g, '\n').split('\n')) {
    const line = raw.trim();
    if (line === '') {
      endParagraph();
    } else if (line.startsWith('#')) {
      endParagraph();
      const heading = line.replace(/^#+/, '').trim();
      if (heading !== '') blocks.push({ kind: 'heading', text: heading });
    } else {
      paragraph.push(line);
    }
  }
  endParagraph();
  return blocks;
}
