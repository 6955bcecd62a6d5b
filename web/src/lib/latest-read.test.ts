import { describe, expect, it } from 'vitest';
import { latestRead } from './latest-read';

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

async function settle() {
  await new Promise((done) => setTimeout(done, 0));
}

describe('latest read', () => {
  // Each case: the order in which reads 0 and 1 answer, and whether read 0 fails.
  it.each([
    ['the newer read answers last', [0, 1], false, [1]],
    ['the older read answers last', [1, 0], false, [1]],
    ['the older read fails after the newer answered', [1, 0], true, [1]],
  ])('%s: only the newest answer is applied', async (_case, order, olderFails, expected) => {
    const reads = [deferred<number>(), deferred<number>()];
    let next = 0;
    const applied: number[] = [];
    const failures: unknown[] = [];
    const trigger = latestRead(
      () => reads[next++]!.promise,
      (value) => applied.push(value),
      (error) => failures.push(error),
    );
    trigger();
    trigger();
    for (const index of order) {
      if (index === 0 && olderFails) reads[0]!.reject(new Error('gone'));
      else reads[index]!.resolve(index);
      await settle();
    }
    expect(applied).toEqual(expected);
    expect(failures).toEqual([]);
  });

  it('reports the newest read failing, and nothing once closed', async () => {
    const failing = deferred<number>();
    const failures: unknown[] = [];
    const applied: number[] = [];
    const trigger = latestRead(
      () => failing.promise,
      (value) => applied.push(value),
      (error) => failures.push(error),
    );
    trigger();
    failing.reject(new Error('bridge down'));
    await settle();
    expect(failures).toHaveLength(1);

    const late = deferred<number>();
    const closed = latestRead(
      () => late.promise,
      (value) => applied.push(value),
      (error) => failures.push(error),
    );
    closed();
    closed.close();
    late.resolve(7);
    await settle();
    expect(applied).toEqual([]);
  });
});
