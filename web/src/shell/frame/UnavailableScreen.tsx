// Stands in for a screen that is not part of this version yet, inside the frame.

import { EmptyState, LinkButton, Page } from '../../ui';

export function UnavailableScreen({ title }: { title: string }) {
  return (
    <Page title={title}>
      <EmptyState
        title="This screen is not available yet."
        action={
          <LinkButton to="/dashboard" variant="secondary">
            Go to Dashboard
          </LinkButton>
        }
      >
        It will arrive in a later version of Korvani Trade.
      </EmptyState>
    </Page>
  );
}
