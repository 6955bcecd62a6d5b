// Push handlers by change type. Each domain hands over the handlers of the changes it queues;
// the engine looks a queued row's handler up here, so it never needs to know the domains.
// A type registered twice is refused: two handlers for one change would replay it twice or
// not at all, depending on the order in which modules happened to load.

import type { SyncChangeType } from './change-types';
import type { SyncQueueRow } from './queue';
import type { ChangePayload } from './queue-payload';

export interface QueuedChange {
  readonly row: SyncQueueRow;
  readonly payload: ChangePayload;
  readonly batchId: string;
  /** The push time, ISO text. */
  readonly nowIso: string;
}

/**
 * Replays one queued change in the cloud store. It resolves when the cloud has the change (or
 * has set it aside as a conflict) and throws with the cloud's failure otherwise; the push
 * decides whether that failure retries.
 */
export type PushHandler = (change: QueuedChange) => Promise<void>;

export type PushHandlers = Readonly<Partial<Record<SyncChangeType, PushHandler>>>;

export class PushRegistry {
  private readonly handlers = new Map<string, PushHandler>();

  /** Adds every handler of `table`, or none of them when one of its types is already taken. */
  register(table: PushHandlers): void {
    const entries = Object.entries(table).filter(
      (entry): entry is [string, PushHandler] => entry[1] !== undefined,
    );
    const taken = entries.map(([type]) => type).filter((type) => this.handlers.has(type));
    if (taken.length > 0) {
      throw new Error(`Push handlers are already registered for ${taken.join(', ')}.`);
    }
    for (const [type, handler] of entries) this.handlers.set(type, handler);
  }

  handlerFor(type: string): PushHandler | undefined {
    return this.handlers.get(type);
  }

  types(): string[] {
    return [...this.handlers.keys()];
  }
}

/** The registry the sync engine pushes through. */
export const pushRegistry = new PushRegistry();

export function registerPushHandlers(table: PushHandlers): void {
  pushRegistry.register(table);
}
