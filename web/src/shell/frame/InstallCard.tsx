// Web mode only: offers to install the web app once the browser says it can, until the user
// postpones it for a week or installs it.

import { useEffect, useState } from 'react';
import { Button } from '../../ui';
import { installPostponed, postponeInstall } from './install-postpone';

interface InstallPromptEvent extends Event {
  prompt(): Promise<void>;
  userChoice?: Promise<{ outcome: 'accepted' | 'dismissed' }>;
}

function pageStorage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

export function InstallCard() {
  const [offer, setOffer] = useState<InstallPromptEvent | null>(null);

  useEffect(() => {
    const onOffer = (event: Event) => {
      // Keep the browser's own banner away; the card asks at a better moment.
      event.preventDefault();
      if (!installPostponed(pageStorage(), Date.now())) setOffer(event as InstallPromptEvent);
    };
    const onInstalled = () => setOffer(null);
    window.addEventListener('beforeinstallprompt', onOffer);
    window.addEventListener('appinstalled', onInstalled);
    return () => {
      window.removeEventListener('beforeinstallprompt', onOffer);
      window.removeEventListener('appinstalled', onInstalled);
    };
  }, []);

  if (offer === null) return null;

  async function install(prompt: InstallPromptEvent) {
    setOffer(null);
    try {
      await prompt.prompt();
      const choice = await prompt.userChoice;
      if (choice?.outcome === 'dismissed') postponeInstall(pageStorage(), Date.now());
    } catch (error) {
      console.warn('[frame] install prompt failed:', error);
    }
  }

  return (
    <aside className="k-install-card" aria-label="Install Korvani Trade">
      <strong>Install Korvani Trade</strong>
      <p>Open the app from your home screen and keep working when the connection drops.</p>
      <div className="k-install-card__actions">
        <Button size="sm" onClick={() => void install(offer)}>
          Install
        </Button>
        <Button
          size="sm"
          variant="ghost"
          onClick={() => {
            postponeInstall(pageStorage(), Date.now());
            setOffer(null);
          }}
        >
          Not now
        </Button>
      </div>
    </aside>
  );
}
