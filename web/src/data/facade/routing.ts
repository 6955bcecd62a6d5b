// Builders that turn a pair of variants (local store, cloud store) into one facade operation:
// the mode is decided on every call, web-mode list reads go through the read cache, and
// successful writes drop cached reads and announce the change.

import { emitDataChanged } from '../../platform/window-events';
import { listCacheKey, wholeListCacheKey, type ReadCache } from './read-cache';

// eslint-disable-next-line @typescript-eslint/no-explicit-any -- variants of any signature
type Operation = (...args: any[]) => Promise<unknown>;

export interface RoutingContext {
  isDesktop: () => boolean;
  cache: ReadCache;
  announce?: () => void;
}

export interface CachedList {
  prefix: string;
  timeToLiveMs: number;
  defaultLimit: number;
}

export interface WriteEffects {
  /** Desktop mode raises the change event after success. */
  localEvent: boolean;
  /** Web mode drops these cache prefixes after success, before any event. */
  drop: readonly string[];
  /** Web mode raises the change event after success. */
  cloudEvent: boolean;
}

export function routedRead<F extends Operation>(context: RoutingContext, local: F, cloud: F): F {
  return ((...args: Parameters<F>) => (context.isDesktop() ? local(...args) : cloud(...args))) as F;
}

/** A paged list read `(businessId, limit?, offset?, ...)` cached in web mode. */
export function cachedListRead<F extends Operation>(
  context: RoutingContext,
  list: CachedList,
  local: F,
  cloud: F,
): F {
  return ((...args: Parameters<F>) => {
    if (context.isDesktop()) return local(...args);
    const [businessId, limit, offset] = args as unknown as [string, number?, number?];
    const key = listCacheKey(list.prefix, businessId, limit, offset, list.defaultLimit);
    // The cloud read gets the caller's arguments unchanged; only the key uses defaults.
    return context.cache.read(key, list.timeToLiveMs, () => cloud(...args));
  }) as F;
}

/** A read of a whole list `(businessId)`, cached in web mode beside the list's pages. */
export function cachedWholeRead<F extends (businessId: string) => Promise<unknown>>(
  context: RoutingContext,
  list: CachedList,
  local: F,
  cloud: F,
): F {
  return ((businessId: string) => {
    if (context.isDesktop()) return local(businessId);
    const key = wholeListCacheKey(list.prefix, businessId);
    return context.cache.read(key, list.timeToLiveMs, () => cloud(businessId));
  }) as F;
}

export function routedWrite<F extends Operation>(
  context: RoutingContext,
  effects: WriteEffects,
  local: F,
  cloud: F,
): F {
  const announce = context.announce ?? emitDataChanged;
  return (async (...args: Parameters<F>) => {
    if (context.isDesktop()) {
      const result = await local(...args);
      if (effects.localEvent) announce();
      return result;
    }
    const result = await cloud(...args);
    if (effects.drop.length > 0) context.cache.invalidate(effects.drop);
    if (effects.cloudEvent) announce();
    return result;
  }) as F;
}

/** An operation that always goes to the cloud store, in both modes. */
export function cloudOnlyWrite<F extends Operation>(
  context: RoutingContext,
  effects: Pick<WriteEffects, 'drop' | 'cloudEvent'>,
  cloud: F,
): F {
  const announce = context.announce ?? emitDataChanged;
  return (async (...args: Parameters<F>) => {
    const result = await cloud(...args);
    if (effects.drop.length > 0) context.cache.invalidate(effects.drop);
    if (effects.cloudEvent) announce();
    return result;
  }) as F;
}

/** A read that always goes to the cloud store, in both modes. */
export function cloudOnlyRead<F extends Operation>(cloud: F): F {
  return ((...args: Parameters<F>) => cloud(...args)) as F;
}
