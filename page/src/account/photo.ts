// The profile photo's frame: a picture placed in the round frame and read back as a square JPEG.
// This is the one place the profile window meets the shared round cropper.
import { Disposables } from '../core/disposables';
import { photoCropper } from '../editor/cropper';

export const AVATAR_OUT = 256;
export const AVATAR_QUALITY = 0.88;
export const FRAME_PX = 168;

export interface PhotoFrame {
  // Shows the picture centred at zoom 1 in the frame.
  start(image: HTMLImageElement): void;
  clear(): void;
  readonly active: boolean;
  readonly changed: boolean;
  // The framed square as a JPEG data URL of `size` pixels.
  output(size?: number, quality?: number): string;
}

export function createPhotoFrame(canvas: HTMLCanvasElement, zoom: HTMLInputElement | null): PhotoFrame {
  // The shared round cropper: drag, wheel, arrow keys and the slider frame the picture; a newly
  // chosen picture counts as changed. Its listeners live as long as the window's elements.
  const c = photoCropper(canvas, zoom, new Disposables()).cropper;
  return {
    start(img) {
      c.set(img, true);
    },
    clear() {
      c.clear();
    },
    get active() {
      return c.img !== null;
    },
    get changed() {
      return c.changed;
    },
    output(size = AVATAR_OUT, quality = AVATAR_QUALITY) {
      return c.jpeg(size, quality);
    },
  };
}

// A small default mark for an account without a photo.
export const DEFAULT_MARK =
  "data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 40 40'%3E%3Ccircle cx='20' cy='20' r='20' fill='%23c5cdd6'/%3E%3Ccircle cx='20' cy='16' r='7' fill='%23f6f8fa'/%3E%3Cpath d='M7 34c2-7 7-10 13-10s11 3 13 10' fill='%23f6f8fa'/%3E%3C/svg%3E";
