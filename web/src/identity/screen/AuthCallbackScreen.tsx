import { useCallback, useEffect, useRef, useState } from 'react';
import { readSession } from '../password-recovery';
import { emitDataChanged, raiseWindowEvent } from '../../platform/window-events';
import { errorMessage } from '../../lib/errors';
import { Button, Card, LinkButton } from '../../ui';
import { AUTH_REFRESH_EVENT } from '../auth';
import { AuthLayout } from './AuthLayout';
import { authMessage } from '../auth-messages';
import { LINK_NOT_VERIFIED, openedAddress, verifyEmailLink } from '../email-link';
import { ResultPanel } from './ResultPanel';
import {
  forgetProvisioned,
  isProvisionedHere,
  markProvisioned,
  PROVISION_RETRY_MS,
  provisionStore,
  safeRedirect,
  type ProvisionResult,
} from '../store-provisioning';

const SESSION_EXPIRED_AFTER_SETUP = 'Your session expired after setup. Please sign in to continue.';
const DEFAULT_TARGET = '/dashboard';

type Phase =
  { kind: 'working' } | { kind: 'finished' } | { kind: 'failed'; error: string; retrying: boolean };

function pause(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

async function sessionNow() {
  try {
    return await readSession();
  } catch (error) {
    console.warn('[auth] session read on the confirmation page failed:', errorMessage(error));
    return null;
  }
}

export function AuthCallbackScreen() {
  const [address] = useState(openedAddress);
  const [phase, setPhase] = useState<Phase>({ kind: 'working' });
  const started = useRef(false);

  const finish = useCallback((uid: string, target: string, alreadyProvisioned: boolean) => {
    markProvisioned(uid);
    emitDataChanged();
    raiseWindowEvent(AUTH_REFRESH_EVENT);
    setPhase({ kind: 'finished' });
    // A full load lets the authentication context start afresh with the new store's profile.
    setTimeout(() => window.location.replace(target), alreadyProvisioned ? 100 : 250);
  }, []);

  const provision = useCallback(async () => {
    const session = await sessionNow();
    const token = session?.access_token ?? null;
    let result: ProvisionResult = await provisionStore(token);
    if (!result.ok) {
      console.warn('[auth] store setup failed, trying once more:', result.error);
      await pause(PROVISION_RETRY_MS);
      result = await provisionStore(token);
    }
    if (!result.ok) {
      forgetProvisioned();
      setPhase({ kind: 'failed', error: result.error, retrying: false });
      return;
    }
    const uid = (await sessionNow())?.user.id;
    if (!uid) {
      setPhase({ kind: 'failed', error: SESSION_EXPIRED_AFTER_SETUP, retrying: false });
      return;
    }
    finish(uid, safeRedirect(result.redirect, DEFAULT_TARGET), result.alreadyProvisioned);
  }, [finish]);

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    void (async () => {
      try {
        await verifyEmailLink(address);
      } catch (error) {
        console.warn('[auth] confirmation link not verified:', errorMessage(error));
        setPhase({
          kind: 'failed',
          error: authMessage(error, LINK_NOT_VERIFIED),
          retrying: false,
        });
        return;
      }
      const session = await sessionNow();
      const uid = session?.user.id;
      if (uid && isProvisionedHere(uid)) {
        if (session.access_token) {
          finish(uid, DEFAULT_TARGET, true);
          return;
        }
        forgetProvisioned(uid);
      }
      await provision();
    })();
  }, [address, finish, provision]);

  async function retry() {
    if (phase.kind !== 'failed' || phase.retrying) return;
    setPhase({ ...phase, retrying: true });
    await provision();
  }

  if (phase.kind === 'failed') {
    return (
      <AuthLayout title="Email verification">
        <Card>
          <ResultPanel
            tone="error"
            title="We could not complete your signup."
            actions={
              <>
                <Button size="lg" block loading={phase.retrying} onClick={() => void retry()}>
                  {phase.retrying ? 'Retrying setup…' : 'Retry store setup'}
                </Button>
                <LinkButton to="/login" size="lg" block>
                  Go to sign in
                </LinkButton>
                <LinkButton to="/signup" variant="ghost" size="lg" block>
                  Back to signup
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

  return (
    <AuthLayout title="Email verification">
      <Card>
        {phase.kind === 'finished' ? (
          <ResultPanel tone="success" title="Your store is ready. Opening dashboard…" />
        ) : (
          <ResultPanel tone="working" title="Your account is being set up. Please wait…" />
        )}
      </Card>
    </AuthLayout>
  );
}
