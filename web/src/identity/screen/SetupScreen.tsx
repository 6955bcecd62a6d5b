import { useState, type FormEvent } from 'react';
import { Link, useNavigate } from 'react-router';
import { errorMessage } from '../../lib/errors';
import { Banner, Button, Card, EmailField, Form, PasswordField, TextField } from '../../ui';
import { AuthLayout } from './AuthLayout';
import { createFirstAdmin, SETUP_FAILED } from '../first-admin-setup';
import { useSingleFlight } from './hooks';

export function SetupScreen() {
  const navigate = useNavigate();
  const guard = useSingleFlight();
  const [displayName, setDisplayName] = useState('');
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [setupKey, setSetupKey] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  async function onSubmit(event: FormEvent<HTMLFormElement>) {
    event.preventDefault();
    if (!guard.tryAcquire()) return;
    try {
      setError(null);
      setBusy(true);
      await createFirstAdmin({ displayName, email, password, setupKey });
      void navigate('/login');
    } catch (failure) {
      console.warn('[setup] first administrator not created:', errorMessage(failure));
      setError(failure instanceof Error && failure.message ? failure.message : SETUP_FAILED);
    } finally {
      setBusy(false);
      guard.release();
    }
  }

  return (
    <AuthLayout
      title="System setup"
      subtitle="Create the first System Admin account for this Korvani Trade installation."
    >
      <Card
        title="Initialize account"
        subtitle="This should only be done once per deployment environment."
        footer={
          <p>
            Already initialized? <Link to="/login">Go to login</Link>
          </p>
        }
      >
        <Form onSubmit={(event) => void onSubmit(event)} aria-label="System setup">
          {error ? <Banner tone="error">{error}</Banner> : null}
          <TextField
            label="Display name"
            name="displayName"
            autoComplete="name"
            value={displayName}
            onChange={(event) => setDisplayName(event.target.value)}
            disabled={busy}
            required
          />
          <EmailField
            value={email}
            onChange={(event) => setEmail(event.target.value)}
            disabled={busy}
          />
          <PasswordField
            label="Password"
            name="password"
            autoComplete="new-password"
            placeholder="Create password, minimum 8 characters"
            value={password}
            onChange={(event) => setPassword(event.target.value)}
            disabled={busy}
            required
          />
          <PasswordField
            label="Setup key"
            name="setupKey"
            autoComplete="off"
            placeholder="Key from the server operator"
            hint="Given to the operator with the server's configuration."
            minLength={1}
            value={setupKey}
            onChange={(event) => setSetupKey(event.target.value)}
            disabled={busy}
            required
          />
          <Button type="submit" size="lg" block loading={busy}>
            Complete setup
          </Button>
        </Form>
      </Card>
    </AuthLayout>
  );
}
