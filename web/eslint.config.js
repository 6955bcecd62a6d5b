import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

// Folders above the store and the host bridge client; the lower layers never reach up.
const screensAndServices = [
  'data',
  'sync',
  'identity',
  'trade',
  'reporting',
  'admin',
  'help',
  'ui',
  'App',
  'main',
];

function layerRule(lowerName, forbiddenFolders) {
  const forbidden = `(${forbiddenFolders.join('|')})`;
  return {
    files: [`src/${lowerName}/**/*.{ts,tsx}`],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          patterns: [
            {
              regex: `^(\\.\\./)+${forbidden}(/|\\.|$)`,
              message: `${lowerName}/ is a lower layer and must not import from higher ones.`,
            },
            {
              regex: '^node:',
              message: 'Front-end code runs in the web view; Node modules belong in tests.',
            },
          ],
        },
      ],
    },
  };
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
  layerRule('host', ['store', ...screensAndServices]),
  layerRule('store', screensAndServices),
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
