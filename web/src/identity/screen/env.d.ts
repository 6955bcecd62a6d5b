// Build settings read by the sign-in screens (see web/.env.example).

interface ImportMetaEnv {
  /** Support telephone line shown on the sign-in screen, e.g. "+256 700 123 456"; hidden when unset. */
  readonly VITE_KORVANI_SUPPORT_PHONE?: string;
}
