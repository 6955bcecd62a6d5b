// The frame's sign-out: leaves for the sign-in page at once and ends the session behind it.

import { useState } from 'react';
import { useNavigate } from 'react-router';
import { errorMessage } from '../../lib/errors';
import { useToast } from '../../ui';
import { useAuth } from '../../identity/auth';

export function useSignOut(beforeLeaving: () => void): {
  signingOut: boolean;
  signOut: () => void;
} {
  const auth = useAuth();
  const navigate = useNavigate();
  const toast = useToast();
  const [signingOut, setSigningOut] = useState(false);

  function signOut() {
    if (signingOut) return;
    setSigningOut(true);
    beforeLeaving();
    void navigate('/login', { replace: true });
    auth
      .signOut()
      .catch((error: unknown) => {
        console.warn('[auth] sign-out failed:', errorMessage(error));
        toast.show('Error signing out', 'error');
      })
      .finally(() => setSigningOut(false));
  }

  return { signingOut, signOut };
}
