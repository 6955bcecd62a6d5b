// A clock for sync engine tests: time moves only when the test says so, random draws come
// from a list the test gives, and timers fire when the test advances past them.
import type { SyncClock, TimerHandle } from '../../src/sync/clock';

interface Timer {
  readonly id: number;
  readonly at: number;
  readonly run: () => void;
}

export class FakeClock implements SyncClock {
  #now: number;
  #draws: number[];
  readonly #fallbackDraw: number;
  #timers: Timer[] = [];
  #nextId = 1;

  constructor(startMs: number, draws: number[] = [], fallbackDraw = 0) {
    this.#now = startMs;
    this.#draws = [...draws];
    this.#fallbackDraw = fallbackDraw;
  }

  now(): number {
    return this.#now;
  }

  random(): number {
    return this.#draws.shift() ?? this.#fallbackDraw;
  }

  /** The next random draws, in order. */
  willDraw(...values: number[]): void {
    this.#draws.push(...values);
  }

  setTimer(run: () => void, delayMs: number): TimerHandle {
    const timer = { id: this.#nextId++, at: this.#now + delayMs, run };
    this.#timers.push(timer);
    return timer.id;
  }

  clearTimer(handle: TimerHandle): void {
    this.#timers = this.#timers.filter((timer) => timer.id !== handle);
  }

  /** Delays (from now) of the timers still waiting, soonest first. */
  pendingDelays(): number[] {
    return this.#timers.map((timer) => timer.at - this.#now).sort((a, b) => a - b);
  }

  set(ms: number): void {
    this.#now = ms;
  }

  /** Moves time forward by `ms`, firing every timer that falls due on the way, in order. */
  advance(ms: number): void {
    const target = this.#now + ms;
    for (;;) {
      const due = this.#timers.filter((t) => t.at <= target).sort((a, b) => a.at - b.at)[0];
      if (due === undefined) break;
      this.#timers = this.#timers.filter((timer) => timer !== due);
      this.#now = Math.max(this.#now, due.at);
      due.run();
    }
    this.#now = target;
  }
}
