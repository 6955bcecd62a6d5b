// How long the web-app install card stays away after "Not now".

export const INSTALL_POSTPONED_KEY = 'korvani:install-postponed-until';
export const INSTALL_POSTPONE_MS = 7 * 86_400_000;

export function installPostponed(storage: Storage | null, now: number): boolean {
  try {
    const until = Number(storage?.getItem(INSTALL_POSTPONED_KEY) ?? '');
    return Number.isFinite(until) && until > now;
  } catch {
    return false;
  }
}

export function postponeInstall(storage: Storage | null, now: number): void {
  try {
    storage?.setItem(INSTALL_POSTPONED_KEY, String(now + INSTALL_POSTPONE_MS));
  } catch (error) {
    console.warn('[frame] install card postponement not stored:', error);
  }
}
