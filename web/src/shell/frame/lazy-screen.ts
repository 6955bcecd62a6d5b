// Screens loaded on demand. A screen whose code cannot be loaded (the network is gone, or a
// new release replaced the file) fails with a CodeLoadError, which the error boundary offers
// a reload or the offline page for.

import { lazy, type ComponentType } from 'react';
import { errorMessage, KindedError } from '../../lib/errors';

export class CodeLoadError extends KindedError {
  constructor(message: string, options?: ErrorOptions) {
    super(message, 'network', options);
    this.name = 'CodeLoadError';
  }
}

/** Loads the module's code; a failure to load it is a CodeLoadError. */
export async function loadCode<T>(load: () => Promise<T>): Promise<T> {
  try {
    return await load();
  } catch (error) {
    throw new CodeLoadError(errorMessage(error), { cause: error });
  }
}

export function lazyScreen<P extends object>(
  load: () => Promise<{ default: ComponentType<P> }>,
): ReturnType<typeof lazy<ComponentType<P>>> {
  return lazy(() => loadCode(load));
}
