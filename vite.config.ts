// Builds the screens from app/ into build/web; the host embeds that folder.
import { defineConfig } from 'vitest/config';
import { fileURLToPath } from 'node:url';

const raiz = fileURLToPath(new URL('./app/assets', import.meta.url));

export default defineConfig({
  root: raiz,
  base: '/',
  publicDir: 'public',
  esbuild: { jsx: 'automatic', jsxImportSource: 'preact' },
  build: {
    outDir: process.env.MURENDAL_WEB_OUT ?? fileURLToPath(new URL('./build/web', import.meta.url)),
    emptyOutDir: true,
    assetsInlineLimit: 0,
  },
  server: { fs: { allow: [fileURLToPath(new URL('./', import.meta.url))] } },
  test: {
    root: fileURLToPath(new URL('./', import.meta.url)),
    include: ['app/**/*.test.ts', 'app/**/*.test.tsx'],
  },
});
