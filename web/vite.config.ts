import react from '@vitejs/plugin-react';
import { defineConfig } from 'vite';

// "vite build" makes the release bundle that korvani-desktop embeds and korvani-cloud
// serves. "vite build --mode shim" makes a bundle that installs the development bridge
// shim (for end-to-end runs of desktop mode in a browser).
export default defineConfig({
  plugins: [react()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    sourcemap: false,
  },
});
