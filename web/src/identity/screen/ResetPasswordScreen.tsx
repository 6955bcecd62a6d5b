import { useEffect, useRef, useState, type FormEvent } from 'react';
import { useNavigate } from 'react-router';
import { errorMessage } from '../../lib/errors';
import { Banner, Button, Card, Form, LinkButton, PasswordField } from '../../ui';
import { AuthLayout } from './AuthLayout';
import { authMessage } from '../auth-messages';
import { openedAddress, verifyEmailLink } from '../email-link';
import { useSingleFlight } from './hooks';
import { mobileReturnFrom } from '../mobile-return';
import {
  forgetResetReturn,
  storedResetReturn,
  UPDATE_FAILED,
  updatePassword,
  onPasswordRecovery,
  readSession,
} from '../password-recovery';
import { confirmationProblem, passwordProblem } from '../password-rule';
import { ResultPanel } from './ResultPanel';
import { withTimeout } from '../../lib/with-timeout';

const RESET_NOT_VERIFIED = 'Could not verify your reset link. Please request a new one.';
const RESET_NO_SESSION =
  'This reset link is invalid or has expired. Request a new password reset from the sign-in page.';
const SESSION_WAIT_MS = 12_000;
const LEAVE_AFTER_MS = 2800;

type Phase =
  | { kind: 'verifying' }
  | { kind: 'ready' }
  | { kind: 'expired'; error: string }
  | { kind: 'updated' };

async function verifyResetLink(address: ReturnType<typeof openedAddress>): Promise<void> {
  await verifyEmailLink(address);
  const session = await withTimeout(readSession(), SESSION_WAIT_MS, RESET_NOT_VERIFIED);
  if (!session) throw new Error(RESET_NO_SESSION);
}

export function ResetPasswordScreen() {
  const navigate = useNavigate();
  const guard = useSingleFlight();
  const [address] = useState(openedAddress);
  const [mobileReturn] = useState(
    () => mobileReturnFrom(window.location.search) ?? storedResetReturn(),
  );
  const [phase, setPhase] = useState<Phase>({ kind: 'verifying' });
  const [password, setPassword] = useState('');
  const [confirmation, setConfirmation] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const started = useRef(false);

  useEffect(() => {
    try {
      return onPasswordRecovery(() => setPhase({ kind: 'ready' }));
    } catch (failure) {
      // Without a cloud client the link check below fails and shows why.
      console.warn('[auth] no recovery events:', errorMessage(failure));
      return undefined;
    }
  }, []);

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    verifyResetLink(address).then(
      () => setPhase((current) => (current.kind === 'verifying' ? { kind: 'ready' } : current)),
      (failure: unknown) => {
        console.warn('[auth] reset link not verified:', errorMessage(failure));
        const text = authMessage(failure, RESET_NOT_VERIFIED);
        setPhase((current) =>
          current.kind === 'verifying' ? { kind: 'expired', error: text } : current,
        );
      },
    );
  }, [address]);

  useEffect(() => {
    if (phase.kind !== 'updated') return undefined;
    const timer = setTimeout(() => {
      if (mobileReturn) {
        forgetResetReturn();
        window.location.assign(mobileReturn);
      } else {
        void navigate('/login', { replace: true });
      }
    }, LEAVE_AFTER_MS);
    return () => clearTimeout(timer);
  }, [phase.kind, mobileReturn, navigate]);

  async function onSubmit(event: FormEvent<HTMLFormElement>) {
    event.preventDefault();
    if (!guard.tryAcquire()) return;
    try {
      setError(null);
      const problem = passwordProblem(password) ?? confirmationProblem(password, confirmation);
      if (problem) {
        setError(problem);
        return;
      }
      setBusy(true);
      await updatePassword(password);
      setPhase({ kind: 'updated' });
    } catch (failure) {
      console.warn('[auth] password update failed:', errorMessage(failure));
      setError(authMessage(failure, UPDATE_FAILED));
    } finally {
      setBusy(false);
      guard.release();
    }
  }

  if (phase.kind === 'expired') {
    return (
      <AuthLayout title="Reset link expired" subtitle="Request a new link to continue.">
        <Card>
          <ResultPanel
            tone="error"
            actions={
              <>
                <LinkButton to="/forgot-password" variant="primary" size="lg" block>
                  Request new reset link
                </LinkButton>
                <LinkButton to="/login" size="lg" block>
                  Back to sign in
                </LinkButton>
              </>
            }
          >
            <p>{phase.error}</p>
          </ResultPanel>
        </Card>
      </AuthLayout>
    );
  }

  if (phase.kind === 'updated') {
    return (
      <AuthLayout
        title="Password updated"
        subtitle={
          mobileReturn
            ? 'Returning to Korvani so you can sign in.'
            : 'You can now sign in with your new password.'
        }
      >
        <Card>
          <ResultPanel
            tone="success"
            title="Your password has been updated successfully."
            actions={
              mobileReturn ? (
                <Button size="lg" block onClick={() => window.location.assign(mobileReturn)}>
                  Open Korvani App
                </Button>
              ) : (
                <LinkButton to="/login" variant="primary" size="lg" block replace>
                  Go to sign in
                </LinkButton>
              )
            }
          >
            <p>{mobileReturn ? 'Returning to the mobile app...' : 'Redirecting to sign in...'}</p>
          </ResultPanel>
        </Card>
      </AuthLayout>
    );
  }

  const verifying = phase.kind === 'verifying';
  return (
    <AuthLayout
      title="Choose a new password"
      subtitle="Use at least 8 characters you have not used elsewhere."
    >
      <Card title="Update password" subtitle="Enter and confirm your new password below.">
        <Form onSubmit={(event) => void onSubmit(event)} aria-label="Update password">
          {verifying ? <Banner tone="info">Verifying reset link…</Banner> : null}
          {error ? <Banner tone="error">{error}</Banner> : null}
          <PasswordField
            label="New password"
            name="password"
            autoComplete="new-password"
            placeholder="Create password, minimum 8 characters"
            value={password}
            onChange={(event) => setPassword(event.target.value)}
            disabled={busy}
            required
          />
          <PasswordField
            label="Confirm new password"
            name="confirmation"
            autoComplete="new-password"
            placeholder="Confirm your new password"
            value={confirmation}
            onChange={(event) => setConfirmation(event.target.value)}
            disabled={busy}
            required
          />
          <Button type="submit" size="lg" block loading={busy} disabled={verifying}>
            {busy ? 'Updating…' : 'Update password'}
          </Button>
        </Form>
      </Card>
    </AuthLayout>
  );
}
