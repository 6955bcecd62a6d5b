// One run of a piece of work at a time: a request made while it runs is remembered, and however
// many arrive, exactly one more run follows. A request that asks for a broadcast passes that on
// to the run it is folded into.

export type FoldedWork = (broadcast: boolean) => Promise<void>;

export function foldedRuns(work: () => FoldedWork): (broadcast: boolean) => Promise<void> {
  let running = false;
  let again = false;
  let broadcastAgain = false;
  return async function request(broadcast: boolean): Promise<void> {
    if (running) {
      again = true;
      broadcastAgain ||= broadcast;
      return;
    }
    running = true;
    try {
      await work()(broadcast);
    } finally {
      running = false;
    }
    if (again) {
      const next = broadcastAgain;
      again = false;
      broadcastAgain = false;
      await request(next);
    }
  };
}
