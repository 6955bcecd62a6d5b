// Builds the release bundle into dist/ and proves that the development bridge shim is
// not in it. The shim's marker string is first looked for in a shim-mode build, so the
// check cannot pass merely because the marker was renamed or minified away.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

const webDir = join(dirname(fileURLToPath(import.meta.url)), '..');
const markerSource = readFileSync(join(webDir, 'src/host/dev-shim.ts'), 'utf8');
const marker = /DEV_SHIM_MARKER = '([^']+)'/.exec(markerSource)?.[1];
if (!marker) fail('could not find DEV_SHIM_MARKER in src/host/dev-shim.ts');

// The shim is only compiled in when its address and token are set; setting them for
// the release build too shows that the release mode alone keeps it out.
const shimEnv = {
  ...process.env,
  VITE_KORVANI_BRIDGE_URL: 'http://127.0.0.1:9',
  VITE_KORVANI_BRIDGE_TOKEN: 'bundle-check',
};

const shimOut = mkdtempSync(join(tmpdir(), 'korvani-shim-bundle-'));
try {
  build(['--mode', 'shim', '--outDir', shimOut, '--emptyOutDir']);
  if (filesContaining(shimOut, marker).length === 0) {
    fail(`a shim-mode build does not contain the marker "${marker}"; the check would be blind`);
  }
} finally {
  rmSync(shimOut, { recursive: true, force: true });
}

const dist = join(webDir, 'dist');
build([]);
const leaks = [
  ...filesContaining(dist, marker),
  ...filesContaining(dist, shimEnv.VITE_KORVANI_BRIDGE_TOKEN),
];
if (leaks.length > 0) {
  fail(`the release bundle contains the development shim: ${leaks.join(', ')}`);
}
console.log(`check:bundle: release bundle in dist/ carries no development shim ("${marker}")`);

function build(extraArgs) {
  execFileSync('npx', ['vite', 'build', '--logLevel', 'warn', ...extraArgs], {
    cwd: webDir,
    env: shimEnv,
    stdio: 'inherit',
  });
}

function filesContaining(dir, text) {
  return listFiles(dir)
    .filter((file) => readFileSync(file, 'latin1').includes(text))
    .map((file) => relative(webDir, file));
}

function listFiles(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? listFiles(path) : [path];
  });
}

function fail(message) {
  console.error(`check:bundle: ${message}`);
  process.exit(1);
}
