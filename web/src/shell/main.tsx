import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { BrowserRouter } from 'react-router';
import { App } from './App';
import { AuthProvider } from '../identity/auth';
import { AppRoot } from './frame';
import { registerDomainPushHandlers } from '../data/facade/push-handlers';

async function installBridgeShimForDevelopment(): Promise<void> {
  // Compile-time constants: in a release build the whole branch, and with it the
  // shim module, is dropped from the bundle.
  if (
    (import.meta.env.DEV || import.meta.env.MODE === 'shim') &&
    import.meta.env.VITE_KORVANI_BRIDGE_URL &&
    import.meta.env.VITE_KORVANI_BRIDGE_TOKEN
  ) {
    const { installDevShim } = await import('../host/dev-shim');
    installDevShim({
      baseUrl: import.meta.env.VITE_KORVANI_BRIDGE_URL,
      token: import.meta.env.VITE_KORVANI_BRIDGE_TOKEN,
    });
  }
}

async function start(): Promise<void> {
  await installBridgeShimForDevelopment();
  registerDomainPushHandlers();
  const root = document.getElementById('root');
  if (!root) throw new Error('The page has no #root element.');
  createRoot(root).render(
    <StrictMode>
      <BrowserRouter>
        <AppRoot>
          <AuthProvider>
            <App />
          </AuthProvider>
        </AppRoot>
      </BrowserRouter>
    </StrictMode>,
  );
}

start().catch((error: unknown) => {
  console.error('[start] the front end failed to start:', error);
});
