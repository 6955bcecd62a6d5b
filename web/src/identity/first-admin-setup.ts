// The one-time creation of the first platform administrator of an installation. The route is
// on the page's own origin: set-up is done on the server being installed.

import { HOSTED_ROUTES } from '../platform/cloud/hosted-routes';
import { readHostedAnswer } from '../platform/cloud/response-reader';
import { errorMessage } from '../lib/errors';

export const SETUP_FAILED = 'Setup failed.';

export interface FirstAdmin {
  displayName: string;
  email: string;
  password: string;
  setupKey: string;
}

/** Resolves when the administrator exists; fails with the text the screen shows. */
export async function createFirstAdmin(admin: FirstAdmin): Promise<void> {
  let response: Response;
  try {
    response = await fetch(HOSTED_ROUTES.setup, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Accept: 'application/json' },
      body: JSON.stringify({
        displayName: admin.displayName,
        email: admin.email,
        password: admin.password,
        setupKey: admin.setupKey,
      }),
    });
  } catch (error) {
    console.warn('[setup] request could not be sent:', errorMessage(error));
    throw new Error(SETUP_FAILED, { cause: error });
  }
  await readHostedAnswer(response, SETUP_FAILED);
}
