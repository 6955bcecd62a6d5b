// The layers of web/src, lowest first (src/README.md says what each folder holds). A folder
// imports from its own layer and from lower ones only, unless its layer names what it may
// import; a folder named here holds the files directly in it, its subfolders are named on their
// own, and `*` stands for any one folder. A folder in no layer fails the lint, and so does an
// import of one. Within a layer the import graph (scripts/import-graph.mjs) keeps the arrows one
// way, between folders and between files.
export const LAYERS = [
  { name: 'lib', folders: ['lib'] },
  { name: 'host', folders: ['host'] },
  { name: 'store', folders: ['store'] },
  { name: 'platform services', folders: ['platform', 'platform/cloud'] },
  { name: 'sync queue', folders: ['platform/queue'] },
  { name: 'operation kit', folders: ['platform/operation'] },
  { name: 'domains', folders: ['admin/*', 'trade/*', 'reporting/*'] },
  // The engine sits above the domains yet never imports them: they hand it their push
  // handlers through the registry in platform/queue.
  { name: 'sync engine', folders: ['sync'], mayNotImport: ['domains'] },
  { name: 'facade and dataset', folders: ['data/facade', 'data/dataset', 'data/live-refresh'] },
  { name: 'ui kit', folders: ['ui', 'ui/barcode', 'ui/export'], mayImport: ['lib', 'platform'] },
  { name: 'identity', folders: ['identity', 'identity/auth'] },
  // A screen reads and writes through the facade; of the domains it sees only its own.
  {
    name: 'screens',
    folders: ['identity/screen', 'admin/*/screen', 'trade/*/screen', 'reporting/*/screen'],
    mayImport: [
      'lib',
      'platform',
      'data/facade',
      'data/dataset',
      'data/live-refresh',
      'ui',
      'ui/barcode',
      'ui/export',
      'identity/auth',
    ],
    ownDomain: true,
  },
  { name: 'application shell', folders: ['shell', 'shell/frame', 'shell/updater'] },
];

const escape = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** Whether `folder` (a path under src, like `trade/sales`) is the folder pattern `pattern`. */
export function folderMatches(pattern, folder) {
  const regex = new RegExp(
    `^${pattern
      .split('/')
      .map((part) => (part === '*' ? '[^/]+' : escape(part)))
      .join('/')}$`,
  );
  return regex.test(folder);
}

/** The layer a folder belongs to, or undefined when no layer names it. */
export function layerOf(folder) {
  return LAYERS.find((layer) => layer.folders.some((pattern) => folderMatches(pattern, folder)));
}

/** The folder patterns a folder of `layer` may import from. */
export function allowedFolders(layer) {
  const index = LAYERS.indexOf(layer);
  if (layer.mayImport !== undefined) return [...layer.folders, ...layer.mayImport];
  return LAYERS.filter((other, otherIndex) => otherIndex <= index)
    .filter((other) => !(layer.mayNotImport ?? []).includes(other.name))
    .flatMap((other) => other.folders);
}

/** Whether a file in `from` may import a module in `to` (both folders under src). */
export function mayImport(from, to) {
  if (from === to) return true;
  const layer = layerOf(from);
  if (layer === undefined || layerOf(to) === undefined) return false;
  const isShell = layer === LAYERS[LAYERS.length - 1];
  if (!isShell && to.split('/').includes('screen')) return false;
  if (layer.ownDomain && to === from.split('/').slice(0, -1).join('/')) return true;
  return allowedFolders(layer).some((pattern) => folderMatches(pattern, to));
}
