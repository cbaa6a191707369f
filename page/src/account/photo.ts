// The profile photo's frame: the shared round cropper (drag, zoom by slider, wheel and keys) placed
// in the 168-pixel round frame, and the framed square read back as a JPEG.
import type { Disposables } from '../core/disposables';
import { photoCropper } from '../editor/cropper';

export const AVATAR_OUT = 256;
export const AVATAR_QUALITY = 0.88;

export interface PhotoFrame {
  // Shows the picture centred at zoom 1 in the frame; it counts as changed.
  start(image: HTMLImageElement): void;
  clear(): void;
  readonly active: boolean;
  readonly changed: boolean;
  // The framed square as a JPEG data URL of `size` pixels.
  output(size?: number, quality?: number): string;
}

export function createPhotoFrame(canvas: HTMLCanvasElement, zoom: HTMLInputElement | null, scope: Disposables): PhotoFrame {
  // A newly chosen picture counts as changed; the listeners live as long as the window's elements.
  const cropper = photoCropper(canvas, zoom, scope).cropper;
  return {
    start: (image) => cropper.set(image, true),
    clear: () => cropper.clear(),
    get active() {
      return cropper.img !== null;
    },
    get changed() {
      return cropper.changed;
    },
    output: (size = AVATAR_OUT, quality = AVATAR_QUALITY) => cropper.jpeg(size, quality),
  };
}

// A small default mark for an account without a photo.
export const DEFAULT_MARK =
  "data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 40 40'%3E%3Ccircle cx='20' cy='20' r='20' fill='%23c5cdd6'/%3E%3Ccircle cx='20' cy='16' r='7' fill='%23f6f8fa'/%3E%3Cpath d='M7 34c2-7 7-10 13-10s11 3 13 10' fill='%23f6f8fa'/%3E%3C/svg%3E";
