// Server functions of the cloud project, called by name with named parameters.

import { cloudClient } from './client';
import { toCloudError } from './errors';

export async function callFunction<T = unknown>(
  name: string,
  params: Readonly<Record<string, unknown>> = {},
): Promise<T> {
  const answer: { data: unknown; error: unknown } = await cloudClient().rpc(name, params);
  if (answer.error) throw toCloudError(answer.error);
  return answer.data as T;
}
