// Catches a screen that fails to render and offers the way out that fits the failure: a
// reload for new code or an offline page that is not cached, or a plain reload.

import { Component, type ErrorInfo, type ReactNode } from 'react';
import { errorMessage } from '../../lib/errors';
import { Button, Card, PublicHeading, PublicPage } from '../../ui';
import { classifyFailure, failureScreen, type FailureKind } from './error-classification';
import { reportFailure } from './failure-report';

interface State {
  kind: FailureKind | null;
}

function isOnline(): boolean {
  return typeof navigator === 'undefined' || navigator.onLine !== false;
}

export class ErrorBoundary extends Component<{ children: ReactNode }, State> {
  override state: State = { kind: null };

  static getDerivedStateFromError(error: unknown): State {
    return { kind: classifyFailure(error) };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    const message = errorMessage(error);
    console.error('[frame] a screen failed to render:', message, info.componentStack);
    reportFailure(message, classifyFailure(error));
  }

  override render() {
    if (this.state.kind === null) return this.props.children;
    const screen = failureScreen(this.state.kind, isOnline());
    return (
      <PublicPage>
        <PublicHeading title={screen.title} subtitle={screen.body} />
        <Card>
          <div className="k-failure__actions">
            {screen.actions.map((action, index) => (
              <Button
                key={action.label}
                variant={index === 0 ? 'primary' : 'secondary'}
                block
                onClick={() =>
                  action.target === 'reload'
                    ? window.location.reload()
                    : window.location.assign('/')
                }
              >
                {action.label}
              </Button>
            ))}
          </div>
        </Card>
      </PublicPage>
    );
  }
}
