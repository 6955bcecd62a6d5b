import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

// The layers of web/src, lowest first (src/README.md says what each folder holds). A folder
// imports from its own layer and from lower ones only; a folder named here holds the files
// directly in it, its subfolders are named on their own, and `*` stands for any one folder.
// Within a layer the import graph (scripts/import-graph.mjs) keeps the arrows one way.
const LAYERS = [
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
  { name: 'ui kit', folders: ['ui'], mayImport: ['lib', 'platform'] },
  { name: 'identity', folders: ['identity', 'identity/auth'] },
  {
    name: 'application shell and screens',
    folders: [
      'shell',
      'shell/frame',
      'shell/updater',
      'identity/screen',
      'trade/*/screen',
      'reporting/*/screen',
      'admin/*/screen',
    ],
  },
];

const escape = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/**
 * A pattern for the import specifiers that, written in a file directly in `from`, name a module
 * directly in `to` (or `to` itself, through its index).
 */
function specifierPattern(from, to) {
  const fromParts = from.split('/');
  const toParts = to.split('/');
  let common = 0;
  while (
    common < fromParts.length &&
    common < toParts.length &&
    fromParts[common] === toParts[common] &&
    fromParts[common] !== '*'
  ) {
    common += 1;
  }
  const up = fromParts.length - common;
  const down = toParts
    .slice(common)
    .map((part) => (part === '*' ? '[^/]+' : escape(part)))
    .join('/');
  const prefix = up === 0 ? '\\./' : '(\\.\\./)'.concat(`{${up}}`);
  if (down === '') return `^${prefix}[^/]+$`;
  return `^${prefix}${down}(/[^/]+)?$`;
}

function layerRules() {
  return LAYERS.flatMap((layer, index) => {
    const allowed = layer.mayImport;
    const forbidden = LAYERS.flatMap((other, otherIndex) => {
      if (allowed !== undefined) return other === layer ? [] : other.folders;
      if ((layer.mayNotImport ?? []).includes(other.name)) return other.folders;
      return otherIndex > index ? other.folders : [];
    }).filter((folder) => !(allowed ?? []).includes(folder));
    const isShell = index === LAYERS.length - 1;
    return layer.folders.map((folder) => {
      const patterns = forbidden.map((target) => ({
        regex: specifierPattern(folder, target),
        message: `${folder}/ (${layer.name}) must not import ${target}/.`,
      }));
      if (!isShell) {
        patterns.push({
          regex: '(^|/)screen(/|$)',
          message: `${folder}/ (${layer.name}) must not import a screen.`,
        });
      }
      patterns.push({
        regex: '^node:',
        message: 'Front-end code runs in the web view; Node modules belong in tests.',
      });
      return {
        files: [`src/${folder}/*.{ts,tsx}`],
        ignores: ['src/**/*.test.ts', 'src/**/*.itest.ts'],
        rules: { 'no-restricted-imports': ['error', { patterns }] },
      };
    });
  });
}

export default tseslint.config(
  { ignores: ['dist', 'node_modules', 'test-results', 'public'] },
  js.configs.recommended,
  ...tseslint.configs.recommendedTypeChecked,
  {
    languageOptions: {
      parserOptions: { projectService: true, tsconfigRootDir: import.meta.dirname },
      globals: { ...globals.browser },
    },
  },
  {
    files: ['src/**/*.{ts,tsx}'],
    plugins: { 'react-hooks': reactHooks },
    rules: reactHooks.configs.recommended.rules,
  },
  ...layerRules(),
  {
    files: ['**/*.test.ts', '**/*.itest.ts', 'tests/**/*.ts', '*.config.{ts,js}', 'scripts/**'],
    languageOptions: { globals: { ...globals.node } },
    rules: { 'no-restricted-imports': 'off' },
  },
  {
    files: ['**/*.{js,mjs}'],
    ...tseslint.configs.disableTypeChecked,
  },
);
