// Build settings of the cloud client, read from the Vite environment (see web/.env.example).

interface ImportMetaEnv {
  /** Address of the cloud project (korvani-cloud or a hosted Supabase project). */
  readonly VITE_KORVANI_CLOUD_URL?: string;
  /** Publishable key of the cloud project. */
  readonly VITE_KORVANI_CLOUD_KEY?: string;
  /** Base address of the hosted web app that serves the "/api/" routes. */
  readonly VITE_KORVANI_WEB_APP_URL?: string;
}
