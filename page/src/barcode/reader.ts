// Canvas and file entry points of the barcode reader. The decoding itself is in decode.ts.
import { fileReadSizes, readPixels, type ReadOptions } from './decode';

export { readPixels, fileReadSizes } from './decode';

/** Reads the barcode of a picture drawn into a canvas. */
export function readBarcode(canvas: HTMLCanvasElement | OffscreenCanvas, options: ReadOptions = {}): string | null {
  const w = canvas.width;
  const h = canvas.height;
  if (!(w > 0 && h > 0)) return null;
  const ctx = canvas.getContext('2d', { willReadFrequently: true }) as
    | CanvasRenderingContext2D
    | OffscreenCanvasRenderingContext2D
    | null;
  if (!ctx) return null;
  return readPixels(ctx.getImageData(0, 0, w, h), options);
}

/** A decoded picture file; `close` frees it. */
export interface Picture {
  width: number;
  height: number;
  source: CanvasImageSource;
  close(): void;
}

export async function loadPicture(file: Blob): Promise<Picture> {
  if (typeof createImageBitmap === 'function') {
    const bmp = await createImageBitmap(file);
    return { width: bmp.width, height: bmp.height, source: bmp, close: () => bmp.close() };
  }
  const url = URL.createObjectURL(file);
  try {
    const img = new Image();
    img.src = url;
    await img.decode();
    return { width: img.naturalWidth, height: img.naturalHeight, source: img, close: () => {} };
  } finally {
    URL.revokeObjectURL(url);
  }
}

/**
 * Reads the barcode of a picture file at up to three sizes (1,600, 1,000 and
 * 2,400 pixels on the longer side). Rejects when the file cannot be decoded.
 */
export async function barcodeFromFile(file: Blob): Promise<string | null> {
  const pic = await loadPicture(file);
  try {
    for (const size of fileReadSizes(pic.width, pic.height)) {
      const canvas = document.createElement('canvas');
      canvas.width = size.width;
      canvas.height = size.height;
      const ctx = canvas.getContext('2d', { willReadFrequently: true });
      if (!ctx) return null;
      ctx.drawImage(pic.source, 0, 0, size.width, size.height);
      const code = readBarcode(canvas);
      if (code) return code;
    }
    return null;
  } finally {
    pic.close();
  }
}
