import { Link, Route, Routes } from 'react-router';
import { RouteGuard, StartRedirect } from './identity/auth';
import {
  AuthCallbackScreen,
  ForgotPasswordScreen,
  LoginScreen,
  ResetPasswordScreen,
  SetupScreen,
  SignedInHome,
  SignupScreen,
} from './identity/screens';
import { StartPage } from './StartPage';

export function App() {
  return (
    <Routes>
      <Route
        path="/"
        element={
          <>
            <StartPage />
            <StartRedirect />
          </>
        }
      />
      <Route path="/login" element={<LoginScreen />} />
      <Route path="/signup" element={<SignupScreen />} />
      <Route path="/auth/callback" element={<AuthCallbackScreen />} />
      <Route path="/forgot-password" element={<ForgotPasswordScreen />} />
      <Route path="/reset-password" element={<ResetPasswordScreen />} />
      <Route path="/setup" element={<SetupScreen />} />
      <Route
        path="/dashboard"
        element={
          <RouteGuard>
            <SignedInHome />
          </RouteGuard>
        }
      />
      <Route path="*" element={<NotFound />} />
    </Routes>
  );
}

function NotFound() {
  return (
    <p>
      This page does not exist. <Link to="/">Go to the start page</Link>
    </p>
  );
}
