// Restores the order of a channel's messages. The host numbers every payload of a
// channel from 0; payloads may arrive out of order (the window evaluates them as they
// come, the shim receives them in batches), so later ones wait here until the gap closes.

export type ChannelPayload = { index: number; message: unknown } | { index: number; end: true };

export class ChannelInbox {
  private next = 0;
  private ended = false;
  private readonly waiting = new Map<number, ChannelPayload>();

  constructor(
    private readonly onMessage: (message: unknown) => void,
    private readonly onEnd?: () => void,
  ) {}

  get isEnded(): boolean {
    return this.ended;
  }

  /** Accepts one payload; returns true once the end marker has been delivered. */
  receive(payload: ChannelPayload): boolean {
    if (this.ended || payload.index < this.next) return this.ended;
    this.waiting.set(payload.index, payload);
    for (let ready = this.waiting.get(this.next); ready; ready = this.waiting.get(this.next)) {
      this.waiting.delete(this.next);
      this.next += 1;
      if ('end' in ready) {
        this.finish();
        break;
      }
      this.dispatch(ready.message);
    }
    return this.ended;
  }

  // A failing handler must not stall the messages queued behind it.
  private dispatch(message: unknown): void {
    try {
      this.onMessage(message);
    } catch (error) {
      console.error('[bridge] channel message handler failed:', error);
    }
  }

  private finish(): void {
    this.ended = true;
    this.waiting.clear();
    this.onEnd?.();
  }
}

export function isChannelPayload(value: unknown): value is ChannelPayload {
  if (typeof value !== 'object' || value === null) return false;
  const record = value as Record<string, unknown>;
  if (typeof record.index !== 'number' || !Number.isInteger(record.index) || record.index < 0) {
    return false;
  }
  return record.end === true || 'message' in record;
}
