// Typed access to the bridge object that the desktop host (or the development shim)
// places on the global scope. Its presence is what makes the front end run in
// desktop mode, so it is looked up afresh on every call.

import { errorMessage, KindedError, type ErrorKind } from '../lib/errors';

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

/**
 * A command the host refused, with the host's message. The host answers with text alone, so
 * its refusals are of kind `other`; the bridge client knows the kinds of its own failures.
 */
export class BridgeError extends KindedError {
  constructor(message: string, kind: ErrorKind = 'other', options?: ErrorOptions) {
    super(message, kind, options);
    this.name = 'BridgeError';
  }
}

export class BridgeUnavailableError extends BridgeError {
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

/** Turns a bridge rejection into a BridgeError carrying the same text; Errors pass unchanged. */
export function asError(reason: unknown): Error {
  return reason instanceof Error ? reason : new BridgeError(errorMessage(reason));
}
