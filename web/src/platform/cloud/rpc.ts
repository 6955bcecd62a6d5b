// Server functions of the cloud project, called by name with named parameters.

import { cloudClient } from './client';
import { throwOnFailure, type ClientAnswer } from './errors';

export async function callFunction<T = unknown>(
  name: string,
  params: Readonly<Record<string, unknown>> = {},
): Promise<T> {
  const answer: ClientAnswer = await cloudClient().rpc(name, params);
  throwOnFailure(answer);
  return answer.data as T;
}
