// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { act, useMemo, useState, type ReactNode } from 'react';
import { Link, MemoryRouter, Route, Routes } from 'react-router';
import { afterEach, describe, expect, it } from 'vitest';
import { AuthContext } from '../auth/context';
import type { AuthContextValue, AuthState, AuthUser } from '../auth/types';
import { LoginScreen } from './LoginScreen';

afterEach(cleanup);

const USER: AuthUser = { uid: 'u-1', email: 'brenda@nakato.example' };
const PROFILE = {
  uid: USER.uid,
  email: 'brenda@nakato.example',
  displayName: 'Brenda Nakato',
  role: 'cashier',
  businessId: 'store-nakato',
  branchId: null,
  businessName: 'Nakato General Traders',
  status: 'active',
  createdAt: null,
  deletedAt: null,
};

// The desktop sign-in makes the profile known (and the frame appear) before it has stored the
// offline session and resolved; `finish` resolves it.
function lateSignIn() {
  let finish = () => undefined as void;
  function Provider({ children }: { children: ReactNode }) {
    const [state, setState] = useState<AuthState>({
      user: null,
      userProfile: null,
      loading: false,
    });
    const value = useMemo<AuthContextValue>(
      () => ({
        ...state,
        signIn: () => {
          setState({ user: USER, userProfile: PROFILE, loading: false });
          return new Promise<AuthUser>((resolve) => {
            finish = () => resolve(USER);
          });
        },
        signUp: () => Promise.resolve(),
        signOut: () => Promise.resolve(),
      }),
      [state],
    );
    return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
  }
  return { Provider, finish: () => finish() };
}

describe('sign-in screen', () => {
  it('leaves a user who moved on from the dashboard where they went when the sign-in settles', async () => {
    const signIn = lateSignIn();
    render(
      <signIn.Provider>
        <MemoryRouter initialEntries={['/login']}>
          <Routes>
            <Route path="/login" element={<LoginScreen />} />
            <Route path="/dashboard" element={<Link to="/sales">Record Sale</Link>} />
            <Route path="/sales" element={<h1>Counter</h1>} />
          </Routes>
        </MemoryRouter>
      </signIn.Provider>,
    );
    fireEvent.change(screen.getByLabelText(/email/i, { selector: 'input' }), {
      target: { value: USER.email },
    });
    fireEvent.change(screen.getByLabelText(/^password/i, { selector: 'input' }), {
      target: { value: 'Till-Password-1' },
    });
    fireEvent.submit(screen.getByRole('form', { name: 'Sign in' }));

    fireEvent.click(await screen.findByRole('link', { name: 'Record Sale' }));
    await screen.findByRole('heading', { name: 'Counter' });
    await act(async () => {
      signIn.finish();
      await Promise.resolve();
    });
    expect(screen.getByRole('heading', { name: 'Counter' })).toBeTruthy();
  });
});
