// Mixed REST load through haproxy on one korvani-cloud and on two, on the same PostgreSQL.
//
//   BM_ClusterRest_Baseline: one instance behind haproxy.
//   BM_ClusterRest_TwoInstances: two instances behind the same haproxy set-up.
//
// Each run sends the same requests from a fixed number of concurrent clients: a store owner
// reads the product list, reads one product, adds a product and renames it (three reads to one
// write each). Any answer that is not a success counts as an error and fails the run; the count
// of products afterwards shows that every write landed once.
import { dirname, resolve } from 'node:path';
import { performance } from 'node:perf_hooks';
import { fileURLToPath } from 'node:url';
import { afterAll, describe, expect, it } from 'vitest';
import { startCloudCluster, type CloudCluster } from '../tests/support/cloud-cluster';
import { confirmedUserOn, sqlOn } from '../tests/support/cloud-users';
import { median, writeBenchmarkJson, type Measurement } from './drain-output';

const webDir = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const OUT_DIR = resolve(webDir, process.env.KORVANI_BENCH_OUT ?? '../build/bench-results');
const CLIENTS = 16;
const ROUNDS_PER_CLIENT = 40; // four requests a round
const REPEATS = 3;
const PASSWORD = 'Bench-Load-2026';
const STORE = 'bench-cluster-store';

const clusters: CloudCluster[] = [];

async function signedInToken(cluster: CloudCluster): Promise<string> {
  const email = 'owner@bench-cluster.korvani.test';
  const uid = await confirmedUserOn(cluster, email, PASSWORD);
  await sqlOn(cluster, `INSERT INTO businesses (id, name) VALUES ('${STORE}', 'Bench')`);
  await sqlOn(
    cluster,
    `INSERT INTO users (uid, email, role, "businessId") VALUES ('${uid}', '${email}', 'business_owner', '${STORE}')`,
  );
  const response = await fetch(`${cluster.url}/auth/v1/token?grant_type=password`, {
    method: 'POST',
    headers: { apikey: cluster.publishableKey, 'Content-Type': 'application/json' },
    body: JSON.stringify({ email, password: PASSWORD }),
  });
  const body = (await response.json()) as { access_token?: string };
  if (!body.access_token) throw new Error(`sign-in failed: ${JSON.stringify(body)}`);
  return body.access_token;
}

/** Runs the load once; answers the time taken and the number of failed requests. */
async function load(cluster: CloudCluster, token: string, tag: string) {
  const headers = {
    apikey: cluster.publishableKey,
    Authorization: `Bearer ${token}`,
    'Content-Type': 'application/json',
  };
  const rest = `${cluster.url}/rest/v1/products`;
  let errors = 0;
  const check = async (request: Promise<Response>) => {
    const response = await request;
    await response.arrayBuffer();
    if (!response.ok) errors += 1;
  };
  const client = async (index: number) => {
    for (let round = 0; round < ROUNDS_PER_CLIENT; round += 1) {
      const id = `${tag}-${index}-${round}`;
      await check(fetch(`${rest}?select=id,name&businessId=eq.${STORE}&limit=50`, { headers }));
      await check(
        fetch(rest, {
          method: 'POST',
          headers,
          body: JSON.stringify({
            id,
            businessId: STORE,
            name: 'Nails',
            unitType: 'kg',
            expiryDate: '',
          }),
        }),
      );
      await check(fetch(`${rest}?select=*&id=eq.${id}`, { headers }));
      await check(
        fetch(`${rest}?id=eq.${id}`, {
          method: 'PATCH',
          headers,
          body: JSON.stringify({ name: 'Nails 4"' }),
        }),
      );
    }
  };
  const started = performance.now();
  await Promise.all(Array.from({ length: CLIENTS }, (_, index) => client(index)));
  return { ms: performance.now() - started, errors };
}

async function measure(instances: number, name: string): Promise<Measurement> {
  const cluster = await startCloudCluster({ instances });
  clusters.push(cluster);
  const token = await signedInToken(cluster);
  const times: number[] = [];
  for (let repeat = 0; repeat < REPEATS; repeat += 1) {
    const { ms, errors } = await load(cluster, token, `r${repeat}`);
    expect(errors, `${name}: failed requests`).toBe(0);
    times.push(ms);
  }
  const written = await sqlOn(
    cluster,
    `SELECT count(*) FROM products WHERE "businessId" = '${STORE}'`,
  );
  expect(Number(written)).toBe(REPEATS * CLIENTS * ROUNDS_PER_CLIENT);
  clusters.splice(clusters.indexOf(cluster), 1);
  await cluster.stop();
  return { name, ms: median(times) };
}

afterAll(async () => {
  await Promise.all(clusters.map((cluster) => cluster.stop()));
});

describe('mixed REST load through haproxy', () => {
  it('on one instance and on two', async () => {
    const measurements = [
      await measure(1, 'BM_ClusterRest_Baseline'),
      await measure(2, 'BM_ClusterRest_TwoInstances'),
    ];
    const path = writeBenchmarkJson(
      OUT_DIR,
      'bench_cluster_rest.json',
      CLIENTS * ROUNDS_PER_CLIENT * 4,
      measurements,
    );
    console.log(
      `cluster REST: ${measurements.map((m) => `${m.name} ${m.ms.toFixed(0)} ms`).join(', ')} (${path})`,
    );
  });
});
