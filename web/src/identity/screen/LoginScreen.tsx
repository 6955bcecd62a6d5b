import { useEffect, useState, type FormEvent } from 'react';
import { useNavigate } from 'react-router';
import { isDesktopMode } from '../../data/facade';
import { Banner, Button, Card, EmailField, Form, PasswordField } from '../../ui';
import { leavesSignIn, takeLogoutReason, useAuth } from '../auth';
import { AuthLayout } from './AuthLayout';
import { signInMessage } from '../auth-messages';
import { useMounted, useOnline, useSingleFlight } from './hooks';
import { HOSTED_PAGE_NOTICES, openHostedPage, type HostedPage } from '../open-hosted-page';

const UNABLE_TO_SIGN_IN = 'Unable to sign in.';
const DESKTOP_OFFLINE_NOTICE =
  'You are offline. Desktop users can sign in with a cached offline session.';
const WEB_OFFLINE_NOTICE = 'You are offline. Please reconnect to sign in to the web app.';
const WEB_OFFLINE_SUBMIT = 'You are offline. Please reconnect to sign in.';

export function LoginScreen() {
  const auth = useAuth();
  const { user, userProfile, loading } = auth;
  const navigate = useNavigate();
  const online = useOnline();
  const desktop = isDesktopMode();
  const guard = useSingleFlight();
  const mounted = useMounted();
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(takeLogoutReason);
  const [notice, setNotice] = useState<string | null>(null);

  const signedIn = leavesSignIn({ user, userProfile, loading });
  useEffect(() => {
    if (signedIn) void navigate('/dashboard', { replace: true });
  }, [signedIn, navigate]);

  const webOffline = !desktop && !online;

  async function onSubmit(event: FormEvent<HTMLFormElement>) {
    event.preventDefault();
    if (!guard.tryAcquire()) return;
    try {
      setError(null);
      setNotice(null);
      if (!desktop && !navigator.onLine) {
        setError(WEB_OFFLINE_SUBMIT);
        return;
      }
      setBusy(true);
      await auth.signIn(email, password);
      // The frame may already be up (the profile is known before the sign-in has stored the
      // offline session); a user who has moved on from it stays where they went.
      if (mounted.current) void navigate('/dashboard', { replace: true });
    } catch (failure) {
      console.warn('[auth] sign-in failed:', failure);
      setError(signInMessage(failure, UNABLE_TO_SIGN_IN));
    } finally {
      setBusy(false);
      guard.release();
    }
  }

  async function openOnWebsite(page: HostedPage) {
    setError(null);
    setNotice(HOSTED_PAGE_NOTICES[page]);
    const failure = await openHostedPage(page);
    if (failure) {
      setNotice(null);
      setError(failure);
    }
  }

  function onCreateAccount() {
    if (desktop) void openOnWebsite('/signup/');
    else void navigate('/signup');
  }

  function onForgotPassword() {
    if (desktop) void openOnWebsite('/forgot-password/');
    else void navigate('/forgot-password');
  }

  const inputsDisabled = busy || webOffline;
  let submitText = 'Sign In';
  if (webOffline) submitText = 'Offline - Cannot Sign In';
  else if (busy) submitText = 'Signing in...';

  return (
    <AuthLayout title="Welcome back" subtitle="Sign in to your Korvani Trade account.">
      {!online ? (
        <Banner tone="warning">{desktop ? DESKTOP_OFFLINE_NOTICE : WEB_OFFLINE_NOTICE}</Banner>
      ) : null}
      <Card title="Sign in" subtitle="Use your business account credentials.">
        <Form onSubmit={(event) => void onSubmit(event)} aria-label="Sign in">
          {error ? <Banner tone="error">{error}</Banner> : null}
          {notice ? <Banner tone="info">{notice}</Banner> : null}
          <EmailField
            autoComplete="username"
            value={email}
            onChange={(event) => setEmail(event.target.value.trimStart())}
            disabled={inputsDisabled}
          />
          <PasswordField
            label="Password"
            name="password"
            autoComplete="current-password"
            value={password}
            onChange={(event) => setPassword(event.target.value)}
            disabled={inputsDisabled}
            required
          />
          <div className="auth-row">
            <span />
            <Button variant="link" onClick={onForgotPassword}>
              Forgot password?
            </Button>
          </div>
          <div className="auth-actions">
            <Button type="submit" size="lg" block loading={busy} disabled={webOffline}>
              {submitText}
            </Button>
            <div className="auth-divider">New to Korvani Trade?</div>
            <Button variant="secondary" size="lg" block onClick={onCreateAccount}>
              Create Account
            </Button>
          </div>
        </Form>
      </Card>
    </AuthLayout>
  );
}
