// What the live-refresh service needs from the page, gathered in one place so tests can hand
// in a controlled clock, timers, page signals and change feed.

import type { RealtimeChannel } from '@supabase/supabase-js';
import { isDesktopMode } from '../../host/bridge';
import { cloudClient } from '../../platform/cloud/client';

export type ChannelStatus = 'SUBSCRIBED' | 'TIMED_OUT' | 'CLOSED' | 'CHANNEL_ERROR';

export interface ChangeSubscription {
  event: '*';
  schema: 'public';
  table: string;
  filter?: string;
}

/** One subscribed channel of the cloud change feed. */
export interface ChangeChannel {
  remove(): Promise<unknown>;
}

export interface ChangeFeed {
  open(
    name: string,
    subscriptions: readonly ChangeSubscription[],
    onChange: () => void,
    onStatus: (status: ChannelStatus) => void,
  ): ChangeChannel;
}

export interface LiveRefreshEnv {
  isDesktop(): boolean;
  now(): number;
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  setInterval(run: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
  /** Where "focus", "online" and "korvani:data-changed" arrive. */
  window: EventTarget | null;
  /** Where "visibilitychange" arrives. */
  document: (EventTarget & { visibilityState?: string }) | null;
  isOnline(): boolean;
  feed(): ChangeFeed;
}

function supabaseFeed(): ChangeFeed {
  return {
    open(name, subscriptions, onChange, onStatus) {
      const client = cloudClient();
      let channel: RealtimeChannel = client.channel(name);
      for (const subscription of subscriptions) {
        channel = channel.on('postgres_changes', subscription, onChange);
      }
      channel.subscribe((status) => onStatus(status));
      return { remove: () => client.removeChannel(channel) };
    },
  };
}

function pageObject<T>(name: 'window' | 'document'): T | null {
  const candidate = (globalThis as Record<string, unknown>)[name];
  return typeof candidate === 'object' && candidate !== null ? (candidate as T) : null;
}

export function pageEnv(): LiveRefreshEnv {
  return {
    isDesktop: isDesktopMode,
    now: Date.now,
    setTimeout: (run, ms) => globalThis.setTimeout(run, ms),
    clearTimeout: (handle) => globalThis.clearTimeout(handle as number),
    setInterval: (run, ms) => globalThis.setInterval(run, ms),
    clearInterval: (handle) => globalThis.clearInterval(handle as number),
    window: pageObject<EventTarget>('window'),
    document: pageObject<EventTarget & { visibilityState?: string }>('document'),
    isOnline: () =>
      (globalThis as { navigator?: { onLine?: boolean } }).navigator?.onLine !== false,
    feed: supabaseFeed,
  };
}
