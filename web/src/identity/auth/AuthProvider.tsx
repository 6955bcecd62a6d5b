// Puts one AuthController behind the React tree: screens read its state through useAuth.

import { useEffect, useMemo, useState, useSyncExternalStore, type ReactNode } from 'react';
import { AuthController } from './auth-controller';
import { AuthContext } from './context';
import type { AuthEnvironment } from './environment';
import type { AuthContextValue } from './types';

export interface AuthProviderProps {
  children: ReactNode;
  /** The page the context runs in; the browser page by default. */
  environment?: AuthEnvironment;
}

export function AuthProvider({ children, environment }: AuthProviderProps) {
  const [controller] = useState(() => new AuthController(environment));
  const state = useSyncExternalStore(controller.subscribe, controller.getState);

  useEffect(() => {
    controller.start().catch((error: unknown) => {
      console.error('[auth] the authentication context failed to start:', error);
    });
    return () => controller.stop();
  }, [controller]);

  const value = useMemo<AuthContextValue>(
    () => ({
      ...state,
      signIn: controller.signIn,
      signUp: controller.signUp,
      signOut: controller.signOut,
    }),
    [state, controller],
  );
  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}
