// The WebAssembly barcode reader, pointed at the .wasm file that Vite copies into our own
// bundle so a shop without internet (or with a strict network) can still scan with its camera.

import { BarcodeDetector, prepareZXingModule, type BarcodeFormat } from 'barcode-detector/ponyfill';
import readerWasmUrl from 'zxing-wasm/reader/zxing_reader.wasm?url';
import type { FrameDetector } from './frame-detector';

let prepared: Promise<unknown> | null = null;

function prepareReader(): Promise<unknown> {
  prepared ??= prepareZXingModule({
    overrides: {
      locateFile: (path: string, prefix: string) =>
        path.endsWith('.wasm') ? readerWasmUrl : prefix + path,
    },
    fireImmediately: true,
  }).catch((error: unknown) => {
    prepared = null;
    throw error;
  });
  return prepared;
}

/** The bundled reader for the given formats, its WebAssembly compiled before it is handed out. */
export async function bundledDetector(formats: BarcodeFormat[]): Promise<FrameDetector> {
  await prepareReader();
  return new BarcodeDetector({ formats });
}

export { readerWasmUrl };
