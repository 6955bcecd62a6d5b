// Keeps the desktop program current: shortly after the window opens and then every six hours
// it asks the host for a newer release, downloads and installs it at once while reporting
// progress through window events, and has the host restart the program.

import { createChannel, isDesktopMode, invoke } from '../../host/bridge';
import { errorMessage } from '../../lib/errors';
import { raiseWindowEvent } from '../../platform/window-events';
import {
  UPDATE_AVAILABLE_EVENT,
  UPDATE_ERROR_EVENT,
  UPDATE_INSTALLING_EVENT,
  UPDATE_PROGRESS_EVENT,
} from './update-events';

export const FIRST_CHECK_DELAY_MS = 5000;
export const CHECK_INTERVAL_MS = 21_600_000;

export interface UpdateOffer {
  rid: number;
  currentVersion: string;
  version: string;
  date?: string | null;
  body?: string | null;
  rawJson?: unknown;
}

interface ProgressMessage {
  event?: string;
  data?: { contentLength?: number | null; chunkLength?: number | null };
}

function progressReporter(): (message: unknown) => void {
  let total: number | null = null;
  let downloaded = 0;
  return (message) => {
    const { event, data } = (message ?? {}) as ProgressMessage;
    if (event === 'Started') {
      total = typeof data?.contentLength === 'number' ? data.contentLength : null;
    } else if (event === 'Progress') {
      downloaded += typeof data?.chunkLength === 'number' ? data.chunkLength : 0;
      raiseWindowEvent(UPDATE_PROGRESS_EVENT, { downloaded, total });
    } else if (event === 'Finished') {
      raiseWindowEvent(UPDATE_INSTALLING_EVENT);
    }
  };
}

let running = false;

/**
 * One check; when a newer release exists, its download, installation and the restart. A check
 * that comes due while an earlier one is still downloading does nothing: a second download of
 * the same release would race the first to the installer.
 */
export async function checkAndInstall(): Promise<void> {
  if (running) {
    console.info('[korvani:updater] check skipped: the previous one is still running');
    return;
  }
  running = true;
  try {
    await checkAndInstallOnce();
  } finally {
    running = false;
  }
}

async function checkAndInstallOnce(): Promise<void> {
  try {
    const offer = await invoke<UpdateOffer | null>('plugin:updater|check');
    if (offer === null || offer === undefined) return;
    raiseWindowEvent(UPDATE_AVAILABLE_EVENT, { version: offer.version, notes: offer.body ?? '' });
    const onEvent = createChannel(progressReporter());
    await invoke('plugin:updater|download_and_install', { onEvent, rid: offer.rid });
  } catch (error) {
    const message = errorMessage(error);
    console.warn('[korvani:updater] update failed:', message);
    raiseWindowEvent(UPDATE_ERROR_EVENT, { message });
    return;
  }
  try {
    await invoke('plugin:process|restart');
  } catch (error) {
    // The installer has taken over; a refused restart changes nothing for the user.
    console.info('[korvani:updater] restart not possible:', errorMessage(error));
  }
}

interface Schedule {
  first: ReturnType<typeof setTimeout>;
  periodic: ReturnType<typeof setInterval>;
  onUnload: () => void;
}

let schedule: Schedule | null = null;

function pageWindow(): EventTarget | null {
  const candidate = (globalThis as { window?: unknown }).window;
  return typeof candidate === 'object' && candidate !== null && 'addEventListener' in candidate
    ? (candidate as EventTarget)
    : null;
}

/** Desktop mode only, once per window; later calls do nothing. */
export function startDesktopUpdater(): void {
  if (schedule !== null || !isDesktopMode()) return;
  const onUnload = () => stopDesktopUpdater();
  schedule = {
    first: setTimeout(() => void checkAndInstall(), FIRST_CHECK_DELAY_MS),
    periodic: setInterval(() => void checkAndInstall(), CHECK_INTERVAL_MS),
    onUnload,
  };
  pageWindow()?.addEventListener('beforeunload', onUnload);
}

/** Cancels the checks; a later start schedules them afresh. */
export function stopDesktopUpdater(): void {
  if (schedule === null) return;
  clearTimeout(schedule.first);
  clearInterval(schedule.periodic);
  pageWindow()?.removeEventListener('beforeunload', schedule.onUnload);
  schedule = null;
}
