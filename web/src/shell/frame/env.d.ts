// Build settings the frame reads.
interface ImportMetaEnv {
  /** Where failure reports go; empty or unset sends none. */
  readonly VITE_KORVANI_MONITORING_URL?: string;
}
