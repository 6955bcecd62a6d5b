// One submit of a form at a time. The flag lives outside React state, so a second press that
// arrives before the re-render still sees the first one running.

export class SingleFlight {
  private running = false;

  /** False while a previous run has not been released. */
  tryAcquire(): boolean {
    if (this.running) return false;
    this.running = true;
    return true;
  }

  release(): void {
    this.running = false;
  }

  get busy(): boolean {
    return this.running;
  }

  /** Runs `work` unless a run is going on (then resolves to undefined); always releases. */
  async run<T>(work: () => Promise<T>): Promise<T | undefined> {
    if (!this.tryAcquire()) return undefined;
    try {
      return await work();
    } finally {
      this.release();
    }
  }
}
