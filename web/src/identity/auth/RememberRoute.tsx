// Placed inside the protected layout: remembers each protected path the user visits, so
// that the start page can bring a returning user back to it.

import { useEffect } from 'react';
import { useLocation } from 'react-router';
import { rememberRoute } from './routes';

export function useRememberRoute(): void {
  const { pathname } = useLocation();
  useEffect(() => rememberRoute(pathname), [pathname]);
}

export function RememberRoute() {
  useRememberRoute();
  return null;
}
