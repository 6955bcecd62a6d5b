import { useState, type FormEvent } from 'react';
import { Banner, Button, Card, EmailField, Form, LinkButton } from '../../ui';
import { AuthLayout } from './AuthLayout';
import { useSingleFlight } from './hooks';
import { RESET_MAIL_FAILED, requestResetMail, resetRedirectFor } from '../password-recovery';
import { rateLimitWindow } from '../rate-limit-window';
import { ResultPanel } from './ResultPanel';
import { authMessage } from '../auth-messages';

const EMAIL_REQUIRED = 'Please enter your email address.';

function rateLimitedText(seconds: number): string {
  return `Too many attempts detected. Please wait ${seconds} seconds and try again.`;
}

export function ForgotPasswordScreen() {
  const guard = useSingleFlight();
  const [search] = useState(() => window.location.search);
  const [email, setEmail] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [sent, setSent] = useState(false);

  async function onSubmit(event: FormEvent<HTMLFormElement>) {
    event.preventDefault();
    if (!guard.tryAcquire()) return;
    try {
      setError(null);
      const address = email.trim().toLowerCase();
      if (address === '') {
        setError(EMAIL_REQUIRED);
        return;
      }
      const seconds = rateLimitWindow.secondsLeft();
      if (seconds > 0) {
        setError(rateLimitedText(seconds));
        return;
      }
      setBusy(true);
      await requestResetMail(address, resetRedirectFor(search));
      setSent(true);
    } catch (failure) {
      console.warn('[auth] reset mail request failed:', failure);
      setError(authMessage(failure, RESET_MAIL_FAILED));
    } finally {
      setBusy(false);
      guard.release();
    }
  }

  return (
    <AuthLayout
      title="Reset password"
      subtitle="Enter the email on your account. We will send a secure link to choose a new password."
    >
      <Card
        title="Forgot password"
        subtitle="Links expire after a short time. If you do not receive an email, check spam or request again."
      >
        {sent ? (
          <ResultPanel
            tone="brand"
            actions={
              <LinkButton to="/login" variant="primary" size="lg" block>
                Back to sign in
              </LinkButton>
            }
          >
            <p>Password reset link sent. Please check your email to continue.</p>
          </ResultPanel>
        ) : (
          <Form onSubmit={(event) => void onSubmit(event)} aria-label="Forgot password">
            {error ? <Banner tone="error">{error}</Banner> : null}
            <EmailField
              value={email}
              onChange={(event) => setEmail(event.target.value)}
              disabled={busy}
            />
            <div className="auth-actions">
              <Button type="submit" size="lg" block loading={busy}>
                {busy ? 'Sending…' : 'Send reset link'}
              </Button>
              <LinkButton to="/login" variant="ghost" size="lg" block>
                Back to sign in
              </LinkButton>
            </div>
          </Form>
        )}
      </Card>
    </AuthLayout>
  );
}
