import { describe, expect, it } from 'vitest';
import { foldedRuns } from './folded-run';

function gate() {
  let open = () => {};
  const opened = new Promise<void>((resolve) => {
    open = resolve;
  });
  return { opened, open };
}

describe('folded runs', () => {
  it('runs once more after the run in progress, however many requests arrived meanwhile', async () => {
    const runs: boolean[] = [];
    const gates = [gate(), gate()];
    const request = foldedRuns(() => async (broadcast) => {
      const index = runs.length;
      runs.push(broadcast);
      await gates[index]?.opened;
    });

    const first = request(false);
    void request(false);
    void request(true);
    void request(false);
    expect(runs).toEqual([false]);

    gates[0]?.open();
    gates[1]?.open();
    await first;
    // The folded run carries the broadcast one of the waiting requests asked for.
    expect(runs).toEqual([false, true]);

    await request(false);
    expect(runs).toEqual([false, true, false]);
  });

  it('stays usable after a run fails', async () => {
    let calls = 0;
    const request = foldedRuns(() => () => {
      calls += 1;
      return calls === 1 ? Promise.reject(new Error('cloud unreachable')) : Promise.resolve();
    });
    await expect(request(false)).rejects.toThrow('cloud unreachable');
    await request(false);
    expect(calls).toBe(2);
  });
});
