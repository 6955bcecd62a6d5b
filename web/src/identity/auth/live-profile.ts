// The change feed on the signed-in user's own profile row: an administrator's change to the
// role, branch or status reaches the open window without waiting for the next refresh.

import { REALTIME_SUBSCRIBE_STATES, type RealtimeChannel } from '@supabase/supabase-js';
import { cloudClient } from '../../platform/cloud/client';

export interface LiveProfileChannel {
  close(): void;
}

export function openLiveProfileChannel(uid: string, onChange: () => void): LiveProfileChannel {
  const client = cloudClient();
  const channel: RealtimeChannel = client
    .channel(`user-profile-${uid}`)
    .on(
      'postgres_changes',
      { event: '*', schema: 'public', table: 'users', filter: `uid=eq.${uid}` },
      () => onChange(),
    )
    .subscribe((status, error) => {
      if (
        status === REALTIME_SUBSCRIBE_STATES.CHANNEL_ERROR ||
        status === REALTIME_SUBSCRIBE_STATES.TIMED_OUT
      ) {
        console.warn(`[auth] live profile channel ${status.toLowerCase()} for uid=${uid}:`, error);
      }
    });
  return {
    close() {
      void client.removeChannel(channel).catch((error: unknown) => {
        console.warn('[auth] could not close the live profile channel:', error);
      });
    },
  };
}
