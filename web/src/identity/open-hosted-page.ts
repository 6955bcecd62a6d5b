// The desktop program leaves registration and password recovery to the hosted web app and
// opens its pages in the user's browser through the host.

import { asError, invoke } from '../host/bridge';
import { hostedPageAddress } from './auth-addresses';

export type HostedPage = '/signup/' | '/forgot-password/';

export const HOSTED_PAGE_NOTICES: Record<HostedPage, string> = {
  '/signup/':
    'Account creation is handled securely through the Korvani website. Your browser will open so you can create your account.',
  '/forgot-password/':
    'Password reset is handled securely through the Korvani website. Your browser will open so you can reset your password.',
};

const PURPOSE: Record<HostedPage, string> = {
  '/signup/': 'create your account',
  '/forgot-password/': 'reset your password',
};

export function couldNotOpenText(page: HostedPage, address: string): string {
  return `We could not open your browser automatically. Please visit ${address} to ${PURPOSE[page]}.`;
}

/** Opens the page; resolves with null, or with the text to show when it could not be opened. */
export async function openHostedPage(page: HostedPage): Promise<string | null> {
  let address = page as string;
  try {
    address = hostedPageAddress(page);
    await invoke('plugin:opener|open_url', { url: address });
    return null;
  } catch (error) {
    console.warn(`[auth] could not open ${address} in the browser:`, asError(error).message);
    return couldNotOpenText(page, address);
  }
}
