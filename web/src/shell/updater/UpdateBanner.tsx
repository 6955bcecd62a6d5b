// The strip across the top of the desktop window while an update downloads and installs.

import { useEffect, useState } from 'react';
import { Banner, Spinner } from '../../ui';
import {
  bannerText,
  downloadPercent,
  nextBannerState,
  type UpdateBannerEvent,
  type UpdateBannerState,
} from './update-banner-state';
import {
  UPDATE_AVAILABLE_EVENT,
  UPDATE_ERROR_EVENT,
  UPDATE_INSTALLING_EVENT,
  UPDATE_PROGRESS_EVENT,
  type UpdateAvailableDetail,
  type UpdateProgressDetail,
} from './update-events';
import './UpdateBanner.css';

function detailOf<T>(event: Event): T {
  return (event as CustomEvent<T>).detail;
}

export function UpdateBanner() {
  const [state, setState] = useState<UpdateBannerState | null>(null);

  useEffect(() => {
    const apply = (change: UpdateBannerEvent) => setState((now) => nextBannerState(now, change));
    const handlers: [string, (event: Event) => void][] = [
      [
        UPDATE_AVAILABLE_EVENT,
        (event) => apply({ type: 'available', detail: detailOf<UpdateAvailableDetail>(event) }),
      ],
      [
        UPDATE_PROGRESS_EVENT,
        (event) => apply({ type: 'progress', detail: detailOf<UpdateProgressDetail>(event) }),
      ],
      [UPDATE_INSTALLING_EVENT, () => apply({ type: 'installing' })],
      [UPDATE_ERROR_EVENT, () => apply({ type: 'error' })],
    ];
    for (const [name, handler] of handlers) window.addEventListener(name, handler);
    return () => {
      for (const [name, handler] of handlers) window.removeEventListener(name, handler);
    };
  }, []);

  if (state === null) return null;
  const knownTotal = state.phase === 'downloading' && state.total !== null && state.total > 0;
  return (
    <div className="k-update-banner">
      <Banner tone="info">
        <span className="k-update-banner__line">
          {state.phase === 'installing' ? <Spinner /> : null}
          {bannerText(state)}
        </span>
        {knownTotal ? (
          <progress
            className="k-update-banner__bar"
            max={100}
            value={downloadPercent(state.downloaded, state.total ?? 1)}
            aria-label="Update download progress"
          />
        ) : null}
      </Banner>
    </div>
  );
}
