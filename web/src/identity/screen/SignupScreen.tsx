import { useEffect, useState, type FormEvent } from 'react';
import { Link, useNavigate } from 'react-router';
import {
  Banner,
  Button,
  Card,
  Checkbox,
  EmailField,
  Form,
  FormGrid,
  LinkButton,
  PasswordField,
  Select,
  TextField,
} from '../../ui';
import { useAuth } from '../auth';
import { AuthLayout } from './AuthLayout';
import { useSingleFlight } from './hooks';
import { mobileReturnFrom } from '../mobile-return';
import { rateLimitWindow } from '../rate-limit-window';
import { registerOwner, REGISTRATION_FAILED } from '../registration';
import { ResultPanel } from './ResultPanel';
import {
  checkSignup,
  EMPTY_SIGNUP,
  REGISTRATION_BUSINESS_TYPES,
  STAFF_COUNT_MAX,
  type SignupValues,
} from '../signup-form';
import { errorMessage } from '../../lib/errors';

const TYPE_OPTIONS = REGISTRATION_BUSINESS_TYPES.map((type) => ({ value: type, label: type }));

export function SignupScreen() {
  const { user, userProfile } = useAuth();
  const navigate = useNavigate();
  const guard = useSingleFlight();
  const [returnTo] = useState(() => mobileReturnFrom(window.location.search));
  const [values, setValues] = useState<SignupValues>(EMPTY_SIGNUP);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [sentTo, setSentTo] = useState<string | null>(null);

  useEffect(() => {
    if (user && userProfile) void navigate('/dashboard', { replace: true });
  }, [user, userProfile, navigate]);

  function set<K extends keyof SignupValues>(key: K, value: SignupValues[K]) {
    setValues((current) => ({ ...current, [key]: value }));
  }

  async function onSubmit(event: FormEvent<HTMLFormElement>) {
    event.preventDefault();
    if (!guard.tryAcquire()) return;
    try {
      setError(null);
      const check = checkSignup(values, rateLimitWindow.secondsLeft());
      if (!check.ok) {
        setError(check.error);
        return;
      }
      setBusy(true);
      await registerOwner(check.registration);
      setSentTo(check.registration.email);
    } catch (failure) {
      console.warn('[auth] registration failed:', errorMessage(failure));
      setError(failure instanceof Error && failure.message ? failure.message : REGISTRATION_FAILED);
    } finally {
      setBusy(false);
      guard.release();
    }
  }

  if (sentTo !== null) {
    return (
      <AuthLayout title="Check your email">
        <Card>
          <ResultPanel
            tone="brand"
            title="Verify your email to finish"
            actions={
              <>
                {returnTo ? (
                  <Button size="lg" block onClick={() => window.location.assign(returnTo)}>
                    Return to mobile app
                  </Button>
                ) : null}
                <LinkButton
                  to="/login"
                  variant={returnTo ? 'secondary' : 'primary'}
                  size="lg"
                  block
                >
                  Go to sign in
                </LinkButton>
              </>
            }
          >
            <p>
              We sent a verification link to <strong>{sentTo}</strong>. Open it to confirm your
              email and set up your store. If it has not arrived in a few minutes, check your spam
              folder.
            </p>
          </ResultPanel>
        </Card>
      </AuthLayout>
    );
  }

  return (
    <AuthLayout
      wide
      title="Create your store account"
      subtitle="Business owners only — staff accounts are created by your admin after signup."
    >
      <Card
        title="Business details"
        subtitle="Tell us about your business and how to reach you."
        footer={
          <div className="k-stack k-stack--sm">
            <p>
              Staff cannot self-register. Your business owner will invite you.{' '}
              <Link to="/help">Help Center</Link>
            </p>
            <p>
              Already have an account? <Link to="/login">Sign in</Link>
            </p>
          </div>
        }
      >
        <Form onSubmit={(event) => void onSubmit(event)} aria-label="Create account">
          <FormGrid>
            <TextField
              label="Business or store name"
              name="businessName"
              autoComplete="organization"
              value={values.businessName}
              onChange={(event) => set('businessName', event.target.value)}
              disabled={busy}
              required
            />
            <Select
              label="Business type"
              name="businessType"
              options={TYPE_OPTIONS}
              value={values.businessType}
              onChange={(event) => set('businessType', event.target.value)}
              disabled={busy}
            />
            <TextField
              label="Location or branch"
              name="location"
              placeholder="e.g. Kampala, Nakasero"
              autoComplete="address-level2"
              value={values.location}
              onChange={(event) => set('location', event.target.value)}
              disabled={busy}
            />
            <TextField
              label="Estimated staff count"
              name="staffCount"
              type="number"
              inputMode="numeric"
              min={1}
              max={STAFF_COUNT_MAX}
              value={values.staffCount}
              onChange={(event) => set('staffCount', event.target.value)}
              disabled={busy}
            />
            <div className="auth-span-2">
              <Checkbox
                label="Multiple branches (not just one location)"
                name="multiBranch"
                checked={values.multiBranch}
                onChange={(event) => set('multiBranch', event.target.checked)}
                disabled={busy}
              />
            </div>
            <p className="auth-section-title auth-span-2">Owner account</p>
            <TextField
              label="Full name"
              name="ownerName"
              autoComplete="name"
              value={values.ownerName}
              onChange={(event) => set('ownerName', event.target.value)}
              disabled={busy}
              required
            />
            <TextField
              label="Phone number"
              name="phone"
              type="tel"
              autoComplete="tel"
              placeholder="0772 123 456"
              hint="Uganda mobile number"
              value={values.phone}
              onChange={(event) => set('phone', event.target.value)}
              disabled={busy}
              required
            />
            <div className="auth-span-2">
              <EmailField
                value={values.email}
                onChange={(event) => set('email', event.target.value)}
                disabled={busy}
              />
            </div>
            <PasswordField
              label="Password"
              name="password"
              autoComplete="new-password"
              value={values.password}
              onChange={(event) => set('password', event.target.value)}
              disabled={busy}
              required
            />
            <PasswordField
              label="Confirm password"
              name="confirmation"
              autoComplete="new-password"
              placeholder="Confirm your password"
              value={values.confirmation}
              onChange={(event) => set('confirmation', event.target.value)}
              disabled={busy}
              required
            />
          </FormGrid>
          <Checkbox
            label="I agree to the Terms of Use and Privacy Policy *"
            name="agreed"
            checked={values.agreed}
            onChange={(event) => set('agreed', event.target.checked)}
            disabled={busy}
          />
          {error ? <Banner tone="error">{error}</Banner> : null}
          <Button type="submit" size="lg" block loading={busy}>
            {busy ? 'Creating account…' : 'Create account & verify email'}
          </Button>
        </Form>
      </Card>
    </AuthLayout>
  );
}
