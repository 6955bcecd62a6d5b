// Typed access to the bridge object that the desktop host (or the development shim)
// places on the global scope. Its presence is what makes the front end run in
// desktop mode, so it is looked up afresh on every call.

export interface KorvaniChannel {
  readonly id: number;
  toJSON(): { __korvaniChannel: number };
}

export interface KorvaniBridge {
  /** Resolves with the command's JSON result; rejects with the host's message as a plain string. */
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Messages reach `onMessage` in index order; `onEnd` runs once after the last one. */
  channel(onMessage: (message: unknown) => void, onEnd?: () => void): KorvaniChannel;
}

declare global {
  var __KORVANI_BRIDGE__: KorvaniBridge | undefined;
}

export class BridgeUnavailableError extends Error {
  constructor() {
    super('The desktop bridge is not available in this environment.');
    this.name = 'BridgeUnavailableError';
  }
}

export function getBridge(): KorvaniBridge | null {
  const candidate: unknown = globalThis.__KORVANI_BRIDGE__;
  if (typeof candidate !== 'object' || candidate === null) return null;
  const bridge = candidate as Partial<KorvaniBridge>;
  return typeof bridge.invoke === 'function' ? (candidate as KorvaniBridge) : null;
}

export function hasBridge(): boolean {
  return getBridge() !== null;
}

/**
 * Sends one command. A failure is passed on as the bridge gave it (the host's message
 * as a plain string); callers that promise an Error convert it with `asError`.
 */
export async function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = getBridge();
  if (bridge === null) throw new BridgeUnavailableError();
  return (await bridge.invoke(cmd, args)) as T;
}

export function createChannel(
  onMessage: (message: unknown) => void,
  onEnd?: () => void,
): KorvaniChannel {
  const bridge = getBridge();
  if (bridge === null) throw new BridgeUnavailableError();
  return bridge.channel(onMessage, onEnd);
}

/** The readable text of a failure, whether it arrived as an Error, a string or anything else. */
export function errorMessage(reason: unknown): string {
  if (reason instanceof Error) return reason.message;
  if (typeof reason === 'string') return reason;
  if (typeof reason === 'object' && reason !== null && 'message' in reason) {
    const { message } = reason;
    if (typeof message === 'string') return message;
  }
  try {
    return JSON.stringify(reason) ?? String(reason);
  } catch {
    return String(reason);
  }
}

/** Turns a bridge rejection into an Error carrying the same text; Errors pass unchanged. */
export function asError(reason: unknown): Error {
  return reason instanceof Error ? reason : new Error(errorMessage(reason));
}
