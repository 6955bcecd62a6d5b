// A plain landing page for signed-in users, in place until the dashboard screen exists: it
// shows who is signed in and offers sign-out.

import { useState } from 'react';
import { errorMessage } from '../../lib/errors';
import { Badge, Button, Card, Page } from '../../ui';
import { roleLabel, useAuth } from '../auth';

export function SignedInHome() {
  const auth = useAuth();
  const [busy, setBusy] = useState(false);
  const profile = auth.userProfile;

  async function signOut() {
    setBusy(true);
    try {
      await auth.signOut();
    } catch (error) {
      console.warn('[auth] sign-out failed:', errorMessage(error));
    } finally {
      setBusy(false);
    }
  }

  return (
    <Page
      title={profile?.businessName ?? 'Korvani Trade'}
      subtitle={`Signed in as ${profile?.email ?? auth.user?.email ?? ''}`}
      actions={
        <Button variant="secondary" loading={busy} onClick={() => void signOut()}>
          Sign out
        </Button>
      }
    >
      <Card title={profile?.displayName || 'Welcome'}>
        {profile ? <Badge tone="brand">{roleLabel(profile.role)}</Badge> : null}
      </Card>
    </Page>
  );
}
