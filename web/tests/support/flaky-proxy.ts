// A TCP proxy in front of korvani-cloud whose link the test can cut: a cut resets every open
// connection (dropping answers the cloud already sent on their way back) and refuses new ones
// until the link is restored. A cut can also be armed to fall on the nth request from now.
import { createServer, connect, type AddressInfo, type Server, type Socket } from 'node:net';

export class FlakyProxy {
  readonly #server: Server;
  readonly #pairs = new Set<[Socket, Socket]>();
  #cut = false;
  #stalled = false;
  #requests = 0;
  #cutAt = Number.POSITIVE_INFINITY;
  #refusalsLeft = Number.POSITIVE_INFINITY;
  #refusalsArmed = Number.POSITIVE_INFINITY;
  cuts = 0;

  private constructor(
    private readonly targetHost: string,
    private readonly targetPort: number,
  ) {
    this.#server = createServer((client) => this.#accept(client));
  }

  static async start(target: string): Promise<FlakyProxy> {
    const url = new URL(target);
    const proxy = new FlakyProxy(url.hostname, Number(url.port));
    await new Promise<void>((done) => proxy.#server.listen(0, '127.0.0.1', done));
    return proxy;
  }

  get url(): string {
    return `http://127.0.0.1:${(this.#server.address() as AddressInfo).port}`;
  }

  /**
   * Cuts the link once the nth request from now has gone through to the cloud, and restores it
   * by itself after refusing `refusals` new connections.
   */
  cutAfter(n: number, refusals = Number.POSITIVE_INFINITY): void {
    this.#requests = 0;
    this.#cutAt = n;
    this.#refusalsArmed = refusals;
  }

  /** Cuts the link; `spared` stays open until the cloud answers on it, and that answer is lost. */
  cut(spared?: [Socket, Socket]): void {
    this.#cutAt = Number.POSITIVE_INFINITY;
    if (!this.#cut) this.cuts += 1;
    this.#cut = true;
    this.#refusalsLeft = this.#refusalsArmed;
    for (const pair of this.#pairs) if (pair !== spared) this.#drop(pair);
  }

  /** Requests still reach the cloud, but no answer comes back until the link is restored. */
  stall(): void {
    this.#stalled = true;
  }

  restore(): void {
    if (this.#stalled) for (const pair of this.#pairs) this.#drop(pair);
    this.#stalled = false;
    this.#cut = false;
    this.#cutAt = Number.POSITIVE_INFINITY;
    this.#refusalsArmed = Number.POSITIVE_INFINITY;
  }

  async stop(): Promise<void> {
    for (const pair of this.#pairs) this.#drop(pair);
    await new Promise<void>((done) => this.#server.close(() => done()));
  }

  #accept(client: Socket): void {
    if (this.#cut) {
      client.resetAndDestroy();
      this.#refusalsLeft -= 1;
      if (this.#refusalsLeft <= 0) this.restore();
      return;
    }
    const upstream = connect(this.targetPort, this.targetHost);
    const pair: [Socket, Socket] = [client, upstream];
    this.#pairs.add(pair);
    let doomed = false;
    client.on('data', (chunk: Buffer) => {
      // The doomed request goes through whole (a body may follow its headers); the cloud
      // applies it, and only its answer is lost.
      if (this.#cut && !doomed) return;
      upstream.write(chunk);
      if (doomed) return;
      this.#requests += 1;
      if (this.#requests >= this.#cutAt) {
        doomed = true;
        this.cut(pair);
      }
    });
    upstream.on('data', (chunk: Buffer) => {
      if (this.#cut) this.#drop(pair);
      else if (!this.#stalled) client.write(chunk);
    });
    const close = () => this.#drop(pair);
    client.on('error', close).on('close', close);
    upstream.on('error', close).on('close', close);
  }

  #drop(pair: [Socket, Socket]): void {
    if (!this.#pairs.delete(pair)) return;
    pair[0].resetAndDestroy();
    pair[1].destroy();
  }
}
