/// <reference types="vite/client" />

interface ImportMetaEnv {
  /** Bridge server address for the development shim, e.g. http://127.0.0.1:18080. */
  readonly VITE_KORVANI_BRIDGE_URL?: string;
  readonly VITE_KORVANI_BRIDGE_TOKEN?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
