// The profile photo's frame: a picture placed in the round frame and read back as a square JPEG.
// This is the one place the profile window meets the cropper; it shows the picture centred at zoom 1
// until the shared round cropper takes its place.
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
  let image: HTMLImageElement | null = null;
  let changed = false;
  const scale = () => Math.max(1, Math.min(4, Number(zoom?.value) || 1));

  // The square of the source picture that the frame shows.
  function square(): { sx: number; sy: number; side: number } {
    const w = image!.naturalWidth;
    const h = image!.naturalHeight;
    const side = Math.min(w, h) / scale();
    return { sx: (w - side) / 2, sy: (h - side) / 2, side };
  }

  function draw(target: HTMLCanvasElement, size: number): void {
    target.width = size;
    target.height = size;
    const ctx = target.getContext('2d');
    if (!ctx || !image) return;
    const { sx, sy, side } = square();
    ctx.fillStyle = '#fff';
    ctx.fillRect(0, 0, size, size);
    ctx.drawImage(image, sx, sy, side, side, 0, 0, size, size);
  }

  zoom?.addEventListener('input', () => {
    if (!image) return;
    changed = true;
    draw(canvas, FRAME_PX * 2);
  });

  return {
    start(img) {
      image = img;
      changed = true;
      if (zoom) zoom.value = '1';
      draw(canvas, FRAME_PX * 2);
    },
    clear() {
      image = null;
      changed = false;
      canvas.getContext('2d')?.clearRect(0, 0, canvas.width, canvas.height);
    },
    get active() {
      return image !== null;
    },
    get changed() {
      return changed;
    },
    output(size = AVATAR_OUT, quality = AVATAR_QUALITY) {
      const out = document.createElement('canvas');
      draw(out, size);
      return out.toDataURL('image/jpeg', quality);
    },
  };
}

// A small default mark for an account without a photo.
export const DEFAULT_MARK =
  "data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 40 40'%3E%3Ccircle cx='20' cy='20' r='20' fill='%23c5cdd6'/%3E%3Ccircle cx='20' cy='16' r='7' fill='%23f6f8fa'/%3E%3Cpath d='M7 34c2-7 7-10 13-10s11 3 13 10' fill='%23f6f8fa'/%3E%3C/svg%3E";
