// Cover pictures and the cropper: the cover rule (a white-backed JPEG of at most 800 pixels and about
// 170,000 characters), loading pictures, and the draggable, zoomable square frame used by the item
// editor's cover and (drawn round) by the account's profile photo: `makeCropper`, `photoCropper`.
import type { Disposables } from '../core/disposables';

export const CROP_VIEW = 168;
export const CANVAS_PX = 480;
export const COVER_MAX_CHARS = 170_000;
export const ZOOM_MIN = 1;
export const ZOOM_MAX = 4;

// ---- geometry (no elements) ---------------------------------------------------------------------

/** The size a picture is drawn at: at most `maxSide` on its longer side, never enlarged, at least 1. */
export function scaledSize(width: number, height: number, maxSide: number): { w: number; h: number } {
  const longest = Math.max(width, height);
  const s = Math.min(1, maxSide / longest);
  return { w: Math.max(1, Math.round(width * s)), h: Math.max(1, Math.round(height * s)) };
}

/** The picture's scale in frame units: at zoom 1 its shorter side fills the frame. */
export const cropScale = (width: number, height: number, zoom: number): number => (CROP_VIEW / Math.min(width, height)) * zoom;

/** How far the offset may move the picture in each direction so that the frame stays covered. */
export function cropLimits(width: number, height: number, zoom: number): { x: number; y: number } {
  const s = cropScale(width, height, zoom);
  return { x: Math.max(0, (width * s - CROP_VIEW) / 2), y: Math.max(0, (height * s - CROP_VIEW) / 2) };
}

export function clampOffset(width: number, height: number, zoom: number, x: number, y: number): { x: number; y: number } {
  const lim = cropLimits(width, height, zoom);
  const c = (v: number, m: number) => Math.max(-m, Math.min(m, v)) + 0;
  return { x: c(x, lim.x), y: c(y, lim.y) };
}

export const clampZoom = (z: number): number => Math.max(ZOOM_MIN, Math.min(ZOOM_MAX, Number.isFinite(z) ? z : ZOOM_MIN));

/** An encoder: draws at a size and answers the JPEG data URL at a quality. */
export type Encode = (w: number, h: number, quality: number) => string;

const COVER_QUALITIES = [0.85, 0.75, 0.65, 0.55, 0.45, 0.35];

/**
 * The cover rule over an encoder: up to four sizes (800, 600, 450, 338 on the longer side), each at
 * falling qualities until the text is short enough; the last encoding when none is.
 */
export function coverWith(width: number, height: number, encode: Encode): string {
  const longest = Math.max(width, height);
  if (!(longest > 0)) throw new Error('empty picture');
  let maxSide = 800;
  let last = '';
  for (let attempt = 0; attempt < 4; attempt++) {
    const { w, h } = scaledSize(width, height, maxSide);
    for (const q of COVER_QUALITIES) {
      last = encode(w, h, q);
      if (last.length <= COVER_MAX_CHARS) return last;
    }
    maxSide = Math.round(maxSide * 0.75);
  }
  return last;
}

const FRAME_SIZES = [800, 640, 512];
const FRAME_QUALITIES = [0.88, 0.78, 0.68, 0.58, 0.48];

/** The framed square to save: the first encoding short enough, else 512 pixels at 0.48. */
export function framedWith(encode: (size: number, quality: number) => string): string {
  let last = '';
  for (const size of FRAME_SIZES)
    for (const q of FRAME_QUALITIES) {
      last = encode(size, q);
      if (last.length <= COVER_MAX_CHARS) return last;
    }
  return last;
}

// ---- pictures -------------------------------------------------------------------------------------

/** Loads a picture from a data URL or an address; fails with "decode". */
export function loadImage(src: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => (img.naturalWidth > 0 && img.naturalHeight > 0 ? resolve(img) : reject(new Error('decode')));
    img.onerror = () => reject(new Error('decode'));
    img.src = src;
  });
}

export function fileToDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const r = new FileReader();
    r.onload = () => resolve(String(r.result));
    r.onerror = () => reject(r.error ?? new Error('read'));
    r.readAsDataURL(file);
  });
}

/** A loaded picture as a cover picture (white behind transparent parts). */
export function imageToCover(img: HTMLImageElement | HTMLCanvasElement): string {
  const width = img instanceof HTMLImageElement ? img.naturalWidth : img.width;
  const height = img instanceof HTMLImageElement ? img.naturalHeight : img.height;
  const canvas = document.createElement('canvas');
  let drawn = '';
  return coverWith(width, height, (w, h, q) => {
    const key = w + 'x' + h;
    if (drawn !== key) {
      canvas.width = w;
      canvas.height = h;
      const ctx = canvas.getContext('2d')!;
      ctx.fillStyle = '#fff';
      ctx.fillRect(0, 0, w, h);
      ctx.drawImage(img, 0, 0, w, h);
      drawn = key;
    }
    return canvas.toDataURL('image/jpeg', q);
  });
}

// ---- the cropper ----------------------------------------------------------------------------------

export interface Cropper {
  img: HTMLImageElement | null;
  zoom: number;
  x: number;
  y: number;
  changed: boolean;
  drag: number | null;
  set(img: HTMLImageElement | null, changed: boolean): void;
  clear(): void;
  setZoom(z: number): void;
  render(): void;
  paint(target: HTMLCanvasElement, size: number): void;
  jpeg(size: number, quality: number): string;
}

const natural = (img: HTMLImageElement) => ({ w: img.naturalWidth, h: img.naturalHeight });

/**
 * A cropper on a canvas with its zoom slider: drag, wheel, arrow keys and +/- move and zoom the
 * picture; the frame is always covered. Listeners go on `scope`; `onRender` runs after each drawing.
 */
export function makeCropper(canvas: HTMLCanvasElement, slider: HTMLInputElement | null, onRender: () => void, scope: Disposables): Cropper {
  canvas.width = CANVAS_PX;
  canvas.height = CANVAS_PX;
  if (slider) {
    slider.min = String(ZOOM_MIN);
    slider.max = String(ZOOM_MAX);
    slider.step = '0.01';
  }
  const c: Cropper = {
    img: null, zoom: 1, x: 0, y: 0, changed: false, drag: null,
    set(img, changed) {
      c.img = img;
      c.zoom = 1;
      c.x = 0;
      c.y = 0;
      c.changed = changed;
      c.render();
    },
    clear() {
      c.set(null, false);
    },
    setZoom(z) {
      if (!c.img) return;
      const next = clampZoom(z);
      const k = next / c.zoom;
      c.x *= k;
      c.y *= k;
      c.zoom = next;
      c.changed = true;
      c.render();
    },
    render() {
      if (c.img) {
        const { w, h } = natural(c.img);
        const o = clampOffset(w, h, c.zoom, c.x, c.y);
        c.x = o.x;
        c.y = o.y;
        c.paint(canvas, canvas.width);
      }
      if (slider) slider.value = String(c.zoom);
      onRender();
    },
    paint(target, size) {
      const ctx = target.getContext('2d');
      if (!ctx) return;
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.fillStyle = '#fff';
      ctx.fillRect(0, 0, size, size);
      if (!c.img) return;
      const { w, h } = natural(c.img);
      const k = size / CROP_VIEW;
      const s = k * cropScale(w, h, c.zoom);
      const cx = k * (CROP_VIEW / 2 + c.x);
      const cy = k * (CROP_VIEW / 2 + c.y);
      ctx.drawImage(c.img, cx - (w * s) / 2, cy - (h * s) / 2, w * s, h * s);
    },
    jpeg(size, quality) {
      const out = document.createElement('canvas');
      out.width = size;
      out.height = size;
      c.paint(out, size);
      return out.toDataURL('image/jpeg', quality);
    },
  };
  const move = (dx: number, dy: number) => {
    c.x += dx;
    c.y += dy;
    c.changed = true;
    c.render();
  };
  if (slider) scope.listen(slider, 'input', () => c.img && c.setZoom(Number(slider.value)));
  let last = { x: 0, y: 0 };
  scope.listen(canvas, 'pointerdown', (e: Event) => {
    const p = e as PointerEvent;
    if (!c.img) return;
    p.preventDefault();
    c.drag = p.pointerId;
    last = { x: p.clientX, y: p.clientY };
    try {
      canvas.setPointerCapture(p.pointerId);
    } catch {
      /* the pointer is gone already */
    }
  });
  scope.listen(canvas, 'pointermove', (e: Event) => {
    const p = e as PointerEvent;
    if (c.drag !== p.pointerId || !c.img) return;
    const k = CROP_VIEW / (canvas.getBoundingClientRect().width || CROP_VIEW);
    const dx = (p.clientX - last.x) * k;
    const dy = (p.clientY - last.y) * k;
    last = { x: p.clientX, y: p.clientY };
    move(dx, dy);
  });
  const end = () => (c.drag = null);
  scope.listen(canvas, 'pointerup', end);
  scope.listen(canvas, 'pointercancel', end);
  scope.listen(canvas, 'wheel', (e: Event) => {
    const w = e as WheelEvent;
    if (!c.img) return;
    w.preventDefault();
    w.stopPropagation();
    c.setZoom(c.zoom * Math.exp(-0.0015 * w.deltaY));
  }, { passive: false } as AddEventListenerOptions);
  scope.listen(canvas, 'keydown', (e: Event) => {
    const k = e as KeyboardEvent;
    if (!c.img) return;
    const step = k.shiftKey ? 16 : 4;
    const moves: Record<string, [number, number]> = { ArrowLeft: [-step, 0], ArrowRight: [step, 0], ArrowUp: [0, -step], ArrowDown: [0, step] };
    if (moves[k.key]) move(...moves[k.key]);
    else if (k.key === '+' || k.key === '=') c.setZoom(c.zoom * 1.1);
    else if (k.key === '-') c.setZoom(c.zoom / 1.1);
    else return;
    k.preventDefault();
    k.stopPropagation();
  });
  // The frame sits inside the drop zone, whose click opens the file chooser.
  scope.listen(canvas, 'click', (e: Event) => e.stopPropagation());
  return c;
}

/**
 * The round profile-photo cropper: a cropper on its own canvas (drawn round by the caller's style,
 * class `round`), where a newly chosen picture counts as changed, and the photo to save is the full
 * square of the frame at 256 pixels and quality 0.88.
 */
export function photoCropper(canvas: HTMLCanvasElement, slider: HTMLInputElement | null, scope: Disposables, onRender: () => void = () => {}) {
  canvas.classList.add('round');
  const c = makeCropper(canvas, slider, onRender, scope);
  return {
    cropper: c,
    /** Places a chosen file's picture; fails "decode" when it is not a picture. */
    async take(file: Blob): Promise<void> {
      if (!file.type.startsWith('image/')) throw new Error('decode');
      c.set(await loadImage(await fileToDataUrl(file)), true);
    },
    async show(src: string): Promise<void> {
      c.set(await loadImage(src), false);
    },
    photo: (): string => c.jpeg(256, 0.88),
  };
}
