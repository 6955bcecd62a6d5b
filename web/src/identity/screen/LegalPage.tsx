// The privacy policy and terms of use, read from the text files the installation serves.

import { useEffect, useState } from 'react';
import { Banner, Card, Spinner } from '../../ui';
import { errorMessage } from '../../lib/errors';
import { AuthLayout } from './AuthLayout';
import {
  LEGAL_PAGES,
  LEGAL_TEXT_UNAVAILABLE,
  parseLegalText,
  type LegalBlock,
  type LegalPageKey,
} from './legal-text';

type State = { kind: 'loading' } | { kind: 'ready'; blocks: LegalBlock[] } | { kind: 'failed' };

async function fetchLegalText(file: string): Promise<string> {
  const response = await fetch(file);
  // A server that falls back to the app's own page for a missing file answers HTML.
  const type = response.headers.get('content-type') ?? '';
  if (!response.ok || type.includes('text/html')) {
    throw new Error(`${file} answered ${String(response.status)} (${type || 'no type'})`);
  }
  return response.text();
}

export function LegalPage({ page }: { page: LegalPageKey }) {
  const { title, file } = LEGAL_PAGES[page];
  const [state, setState] = useState<State>({ kind: 'loading' });

  useEffect(() => {
    let current = true;
    fetchLegalText(file).then(
      (text) => {
        if (current) setState({ kind: 'ready', blocks: parseLegalText(text) });
      },
      (error: unknown) => {
        console.warn(`[legal] ${title} unavailable:`, errorMessage(error));
        if (current) setState({ kind: 'failed' });
      },
    );
    return () => {
      current = false;
    };
  }, [file, title]);

  return (
    <AuthLayout title={title} wide>
      <Card>
        {state.kind === 'loading' ? <Spinner label="Loading…" /> : null}
        {state.kind === 'failed' ? <Banner tone="error">{LEGAL_TEXT_UNAVAILABLE}</Banner> : null}
        {state.kind === 'ready'
          ? state.blocks.map((block, index) =>
              block.kind === 'heading' ? (
                <h2 key={index} className="auth-legal__heading">
                  {block.text}
                </h2>
              ) : (
                <p key={index} className="auth-legal__text">
                  {block.text}
                </p>
              ),
            )
          : null}
      </Card>
    </AuthLayout>
  );
}
