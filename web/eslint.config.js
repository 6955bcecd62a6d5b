import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';
import { statSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { layerOf, mayImport } from './scripts/layers.mjs';

const srcDir = join(import.meta.dirname, 'src');

// The folder under src a module lives in; an import of a folder names that folder's index.
function folderOfModule(path) {
  try {
    if (statSync(path).isDirectory()) return relative(srcDir, path).split('\\').join('/');
  } catch {
    // Not a folder: a module path without its extension.
  }
  return relative(srcDir, dirname(path)).split('\\').join('/');
}

// Refuses every import the layers of scripts/layers.mjs do not allow, and every file in a
// folder no layer names.
const layeredImports = {
  meta: { type: 'problem', schema: [] },
  create(context) {
    const from = relative(srcDir, dirname(context.filename)).split('\\').join('/');
    const layer = layerOf(from);
    function check(node) {
      const specifier = node?.type === 'Literal' ? node.value : undefined;
      if (typeof specifier !== 'string') return;
      if (specifier.startsWith('node:')) {
        context.report({
          node,
          message: 'Front-end code runs in the web view; Node modules belong in tests.',
        });
        return;
      }
      if (!specifier.startsWith('.') || layer === undefined) return;
      const to = folderOfModule(resolve(dirname(context.filename), specifier));
      if (mayImport(from, to)) return;
      const target = layerOf(to);
      context.report({
        node,
        message: target
          ? `${from}/ (${layer.name}) must not import ${to}/ (${target.name}).`
          : `${to}/ is in no layer of scripts/layers.mjs.`,
      });
    }
    return {
      Program(node) {
        if (layer === undefined) {
          context.report({
            node,
            message: `src/${from}/ is in no layer: name it in scripts/layers.mjs and src/README.md.`,
          });
        }
      },
      ImportDeclaration: (node) => check(node.source),
      ExportNamedDeclaration: (node) => check(node.source),
      ExportAllDeclaration: (node) => check(node.source),
      ImportExpression: (node) => check(node.source),
    };
  },
};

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
  {
    files: ['src/**/*.{ts,tsx}'],
    ignores: ['src/**/*.test.{ts,tsx}', 'src/**/*.itest.ts', 'src/**/*.d.ts'],
    plugins: { layers: { rules: { 'layered-imports': layeredImports } } },
    rules: { 'layers/layered-imports': 'error' },
  },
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
