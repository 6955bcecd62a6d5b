// What the update banner shows, derived from the updater's window events.

import type { UpdateAvailableDetail, UpdateProgressDetail } from './update-events';

export type UpdatePhase = 'available' | 'downloading' | 'installing';

export interface UpdateBannerState {
  phase: UpdatePhase;
  version: string;
  notes: string;
  downloaded: number;
  total: number | null;
}

export type UpdateBannerEvent =
  | { type: 'available'; detail: UpdateAvailableDetail }
  | { type: 'progress'; detail: UpdateProgressDetail }
  | { type: 'installing' }
  | { type: 'error' };

export function nextBannerState(
  state: UpdateBannerState | null,
  event: UpdateBannerEvent,
): UpdateBannerState | null {
  switch (event.type) {
    case 'available':
      return {
        phase: 'available',
        version: event.detail.version,
        notes: event.detail.notes,
        downloaded: 0,
        total: null,
      };
    case 'progress':
      return state === null
        ? null
        : {
            ...state,
            phase: 'downloading',
            downloaded: event.detail.downloaded,
            total: event.detail.total,
          };
    case 'installing':
      return state === null ? null : { ...state, phase: 'installing' };
    case 'error':
      return null;
  }
}

/** Bytes as "512 B", "1.5 KB" or "12.3 MB". */
export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${String(bytes)} B`;
  if (bytes < 1_048_576) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1_048_576).toFixed(1)} MB`;
}

export function downloadPercent(downloaded: number, total: number): number {
  return Math.min(100, Math.round((downloaded / total) * 100));
}

export function bannerText(state: UpdateBannerState): string {
  const version = state.version;
  switch (state.phase) {
    case 'available':
      return `Update v${version} available — downloading automatically…`;
    case 'downloading':
      if (state.total === null || state.total <= 0) return `Downloading update v${version}…`;
      return (
        `Downloading update v${version} — ${String(downloadPercent(state.downloaded, state.total))}%` +
        ` (${formatSize(state.downloaded)} / ${formatSize(state.total)})`
      );
    case 'installing':
      return `Installing update v${version} — the app will restart shortly…`;
  }
}
