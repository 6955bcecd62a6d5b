import { Link, Route, Routes } from 'react-router';
import { SyncQueueScreen } from '../admin/sync-queue/screen';
import { DebtorsScreen } from '../trade/debtors/screen';
import { StartRedirect } from '../identity/auth';
import { SaleScreen } from '../trade/sales/screen';
import { NAV_ENTRIES, ProtectedLayout, UnavailableScreen } from './frame';
import {
  AuthCallbackScreen,
  ForgotPasswordScreen,
  LEGAL_PAGES,
  LegalPage,
  LoginScreen,
  ResetPasswordScreen,
  SetupScreen,
  SignupScreen,
} from '../identity/screen';
import { DashboardScreen } from '../reporting/dashboard/screen';
import { StartPage } from './StartPage';
import { InventoryScreen } from '../trade/inventory/screen';
import { ReceiptPreviewDialog, ReceiptSettingsScreen } from '../trade/receipts/screen';
import { SupplierScreen } from '../trade/suppliers/screen';

// Navigation entries whose screens exist; every other entry opens the stand-in page.
const BUILT_SCREENS = new Set([
  '/dashboard',
  '/admin/sync-queue',
  '/inventory',
  '/debtors',
  '/receipt-settings',
  '/suppliers',
]);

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
      <Route path={LEGAL_PAGES.privacy.path} element={<LegalPage page="privacy" />} />
      <Route path={LEGAL_PAGES.terms.path} element={<LegalPage page="terms" />} />
      <Route element={<ProtectedLayout />}>
        <Route path="/dashboard" element={<DashboardScreen />} />
        <Route path="/admin/sync-queue" element={<SyncQueueScreen />} />
        <Route path="/debtors" element={<DebtorsScreen />} />
        <Route path="/inventory" element={<InventoryScreen />} />
        <Route path="/receipt-settings" element={<ReceiptSettingsScreen />} />
        <Route path="/sales" element={<SaleScreen ReceiptPreviewDialog={ReceiptPreviewDialog} />} />
        <Route
          path="/dispensing"
          element={<SaleScreen variant="dispensing" ReceiptPreviewDialog={ReceiptPreviewDialog} />}
        />
        <Route path="/suppliers" element={<SupplierScreen />} />
        {NAV_ENTRIES.filter((entry) => !BUILT_SCREENS.has(entry.path)).map((entry) => (
          <Route
            key={entry.path}
            path={`${entry.path}/*`}
            element={<UnavailableScreen title={entry.label} />}
          />
        ))}
        <Route path="/help/*" element={<UnavailableScreen title="Help Center" />} />
      </Route>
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
