import { describe, expect, it } from 'vitest';
import {
  bannerText,
  formatSize,
  nextBannerState,
  type UpdateBannerState,
} from './update-banner-state';

const available = nextBannerState(null, {
  type: 'available',
  detail: { version: '1.4.0', notes: 'Faster receipts' },
})!;

describe('update banner', () => {
  it('shows each phase in its words', () => {
    const cases: [Partial<UpdateBannerState>, string][] = [
      [{}, 'Update v1.4.0 available — downloading automatically…'],
      [
        { phase: 'downloading', downloaded: 1536, total: 3_145_728 },
        'Downloading update v1.4.0 — 0% (1.5 KB / 3.0 MB)',
      ],
      [
        { phase: 'downloading', downloaded: 3_145_728, total: 3_000_000 },
        'Downloading update v1.4.0 — 100% (3.0 MB / 2.9 MB)',
      ],
      [{ phase: 'downloading', downloaded: 700, total: null }, 'Downloading update v1.4.0…'],
      [{ phase: 'downloading', downloaded: 700, total: 0 }, 'Downloading update v1.4.0…'],
      [{ phase: 'installing' }, 'Installing update v1.4.0 — the app will restart shortly…'],
    ];
    for (const [change, text] of cases) expect(bannerText({ ...available, ...change })).toBe(text);
  });

  it('writes sizes in B below 1 KiB, KB below 1 MiB, else MB, with one decimal', () => {
    const cases: [number, string][] = [
      [0, '0 B'],
      [1023, '1023 B'],
      [1024, '1.0 KB'],
      [1536, '1.5 KB'],
      [1_048_575, '1024.0 KB'],
      [1_048_576, '1.0 MB'],
      [52_428_800, '50.0 MB'],
    ];
    for (const [bytes, text] of cases) expect(formatSize(bytes)).toBe(text);
  });

  it('follows the events: progress and installing only while shown, an error hides it', () => {
    expect(nextBannerState(null, { type: 'progress', detail: { downloaded: 5, total: 10 } })).toBe(
      null,
    );
    expect(nextBannerState(null, { type: 'installing' })).toBe(null);
    const downloading = nextBannerState(available, {
      type: 'progress',
      detail: { downloaded: 5, total: 10 },
    });
    expect(downloading).toMatchObject({ phase: 'downloading', downloaded: 5, total: 10 });
    expect(nextBannerState(downloading, { type: 'installing' })?.phase).toBe('installing');
    expect(nextBannerState(downloading, { type: 'error' })).toBe(null);
  });
});
