// The window events through which the desktop updater reports what it is doing.

export const UPDATE_AVAILABLE_EVENT = 'korvani:update-available';
export const UPDATE_PROGRESS_EVENT = 'korvani:update-progress';
export const UPDATE_INSTALLING_EVENT = 'korvani:update-installing';
export const UPDATE_ERROR_EVENT = 'korvani:update-error';

export interface UpdateAvailableDetail {
  version: string;
  notes: string;
}

export interface UpdateProgressDetail {
  downloaded: number;
  total: number | null;
}

export interface UpdateErrorDetail {
  message: string;
}
