// The editor's cover field: choosing, dropping, replacing and removing a picture, framing it in the
// cropper, reading a stored cover file back, and the cover to save.
import type { Disposables } from '../core/disposables';
import { Covers } from '../data/covers';
import { setText } from '../ui/dom';
import { fileToDataUrl, framedWith, imageToCover, loadImage, makeCropper, type Cropper } from './cropper';
import type { CoverPrint } from './rules';

export interface CoverState {
  /** The cover as a cover picture, or null. */
  photoData: string | null;
  /** The stored file of the item being edited while its picture was not replaced, and whether the person changed the cover. */
  editCover: { file: string | null; touched: boolean };
  /** The picture placed in the cropper and its frame (kept across entries). */
  crop: { src: string; zoom: number; x: number; y: number; changed: boolean } | null;
  /** The cover came from the online lookup (the drop zone's `filled` mark). */
  filled?: boolean;
}

export const emptyCover = (): CoverState => ({ photoData: null, editCover: { file: null, touched: false }, crop: null });

let cover: CoverState = emptyCover();
let cropper: Cropper | null = null;
let coverShown: string | null = null;
/** The full-size source placed in the cropper (a chosen file's own picture, for sharp zooming). */
let cropSource = '';
let run = 0;
let inSet = () => false;
let onChange = () => {};

const byId = <T extends HTMLElement>(id: string) => document.getElementById(id) as T | null;

export const coverState = (): CoverState => cover;

/** Wires the cover field of a freshly opened editor. */
export function initCover(scope: Disposables, opts: { inSet: () => boolean; changed: () => void }): void {
  inSet = opts.inSet;
  onChange = opts.changed;
  const canvas = byId<HTMLCanvasElement>('cover-canvas');
  const slider = byId<HTMLInputElement>('zoom');
  if (!canvas) return;
  cropper = makeCropper(canvas, slider, () => onChange(), scope);
  const drop = byId('drop')!;
  const input = byId<HTMLInputElement>('photo')!;
  scope.listen(input, 'change', () => {
    const f = input.files?.[0];
    input.value = '';
    if (f) void handleFile(f);
  });
  scope.listen(drop, 'click', () => input.click());
  scope.listen(drop, 'dragover', (e: DragEvent) => {
    e.preventDefault();
    drop.classList.add('over');
  });
  scope.listen(drop, 'dragleave', () => drop.classList.remove('over'));
  scope.listen(drop, 'drop', (e: DragEvent) => {
    e.preventDefault();
    drop.classList.remove('over');
    const f = e.dataTransfer?.files?.[0];
    if (f) void handleFile(f);
  });
  scope.listen(byId('photo-replace')!, 'click', () => input.click());
  scope.listen(byId('photo-remove')!, 'click', () => {
    cover.editCover.touched = true;
    cover.editCover.file = null;
    cover.photoData = null;
    byId('drop')?.classList.remove('filled');
    showPhoto();
    onChange();
  });
}

/** Takes a picture file (file input, drop, Replace). */
export async function handleFile(file: File): Promise<void> {
  cover.editCover.touched = true;
  setErr('');
  byId('drop')?.classList.remove('filled');
  const mine = ++run;
  try {
    if (!file.type.startsWith('image/')) throw new Error('decode');
    const src = await fileToDataUrl(file);
    const img = await loadImage(src);
    if (mine !== run) return;
    const pic = imageToCover(img);
    cover.photoData = pic;
    cover.editCover.file = null;
    coverShown = pic;
    cropSource = src;
    cropper?.set(img, false);
  } catch {
    if (mine !== run) return;
    cover.photoData = null;
    cover.editCover.file = null;
    coverShown = null;
    setErr('errPhoto');
  }
  showPhoto();
  onChange();
}

function setErr(key: string): void {
  const e = byId('photo-err');
  if (!e) return;
  if (key) setText(e, key);
  else {
    e.textContent = '';
    delete e.dataset.i18n;
  }
}

/** Shows the cover field for the current state (placing a new picture in the cropper once). */
export function showPhoto(): void {
  const has = !!cover.photoData;
  if (!has) {
    coverShown = null;
    cropSource = '';
    if (cropper?.img) cropper.clear();
  } else if (cover.photoData !== coverShown && cover.photoData !== cropSource) {
    const pic = cover.photoData!;
    coverShown = pic;
    cropSource = pic;
    const mine = ++run;
    void loadImage(pic).then(
      (img) => {
        if (mine !== run || cover.photoData !== pic) return;
        cropper?.set(img, false);
        restoreCrop();
      },
      () => {},
    );
  }
  const canvas = byId('cover-canvas');
  if (canvas) canvas.hidden = !has;
  const empty = byId('drop-empty');
  if (empty) empty.hidden = has;
  for (const id of ['zoom-row', 'cover-actions']) {
    const e = byId(id);
    if (e) e.hidden = !has;
  }
  const label = byId('photo-label');
  if (label) label.hidden = has;
  const title = byId('cover-title');
  const hint = byId('cover-hint');
  if (title && hint) {
    if (inSet()) {
      setText(title, 'setCover');
      setText(hint, 'setCoverHint');
    } else if (has) {
      setText(title, 'coverAdded');
      setText(hint, 'coverHintAdded');
    } else {
      setText(title, 'cover');
      setText(hint, 'coverHint');
    }
  }
}

let pendingCrop: CoverState['crop'] = null;
function restoreCrop(): void {
  const p = pendingCrop;
  pendingCrop = null;
  if (!p || !cropper?.img) return;
  cropper.zoom = p.zoom;
  cropper.x = p.x;
  cropper.y = p.y;
  cropper.changed = p.changed;
  cropper.render();
}

/**
 * Loads a cover into the field: a picture, or a stored file read back in the background (shown when
 * it arrives, unless the person changed the cover meanwhile).
 */
export function loadCover(value: { photo?: string; photoFile?: string } | null): void {
  run++;
  cover = emptyCover();
  pendingCrop = null;
  setErr('');
  byId('drop')?.classList.remove('filled');
  if (value?.photo) cover.photoData = value.photo;
  else if (value?.photoFile) {
    const file = value.photoFile;
    cover.editCover.file = file;
    const state = cover;
    if (Covers.ready)
      void Covers.data(file).then(
        (pic) => {
          if (cover !== state || state.editCover.touched || state.editCover.file !== file) return;
          state.photoData = pic;
          showPhoto();
        },
        () => {},
      );
  }
  showPhoto();
}

/** The cover state to keep with an entry (the frame included). */
export function captureCover(): CoverState {
  const c: CoverState = { photoData: cover.photoData, editCover: { ...cover.editCover }, crop: null, filled: !!byId('drop')?.classList.contains('filled') };
  if (cropper?.img && cover.photoData)
    c.crop = { src: cropSource, zoom: cropper.zoom, x: cropper.x, y: cropper.y, changed: cropper.changed };
  return c;
}

/** Puts a kept cover state back. */
export function restoreCover(c: CoverState): void {
  run++;
  cover = { photoData: c.photoData, editCover: { ...c.editCover }, crop: null };
  setErr('');
  byId('drop')?.classList.toggle('filled', !!c.filled && !!c.photoData);
  if (c.crop && c.photoData) {
    pendingCrop = c.crop;
    const src = c.crop.src || c.photoData;
    coverShown = c.photoData;
    cropSource = src;
    const mine = run;
    void loadImage(src).then(
      (img) => {
        if (mine !== run) return;
        cropper?.set(img, false);
        restoreCrop();
      },
      () => {},
    );
  } else coverShown = null;
  showPhoto();
}

/** Sets a cover picture from elsewhere (the online lookup). */
export function setCoverPicture(pic: string | null, filled = false): void {
  cover.editCover.touched = true;
  cover.editCover.file = null;
  cover.photoData = pic;
  byId('drop')?.classList.toggle('filled', filled && !!pic);
  showPhoto();
  onChange();
}

/** The cover to save: as the cover rule made it, or the framed square when the person moved or zoomed it. */
export function coverForSaving(): string | null {
  if (!cover.photoData || !cropper?.img || !cropper.changed) return cover.photoData;
  const c = cropper;
  return framedWith((size, q) => c.jpeg(size, q));
}

/** Whether saving keeps the stored file (untouched, not reframed). */
export function keepsStoredFile(): string | null {
  if (!cover.editCover.file || cover.editCover.touched) return null;
  if (cropper?.img && cropper.changed) return null;
  return cover.editCover.file;
}

/** The cover's part of the fingerprint. */
export function coverPrint(c: CoverState = captureCover()): CoverPrint {
  const reframed = !!c.crop?.changed;
  if (c.editCover.file && !c.editCover.touched && !reframed) return { file: c.editCover.file, photo: null, crop: null };
  return { file: null, photo: c.photoData, crop: reframed && c.crop ? { zoom: c.crop.zoom, x: c.crop.x, y: c.crop.y } : null };
}

/** The value to save as the cover: the kept file, else the picture, else nothing. */
export function coverValueForSaving(): { photo?: string; photoFile?: string } {
  const file = keepsStoredFile();
  if (file) return { photoFile: file };
  const pic = coverForSaving();
  return pic ? { photo: pic } : {};
}

export function resetCover(): void {
  run++;
  cover = emptyCover();
  pendingCrop = null;
  coverShown = null;
  cropSource = '';
  setErr('');
  byId('drop')?.classList.remove('filled', 'over');
  cropper?.clear();
  showPhoto();
}

/** Whether the shown cover came from the online lookup. */
export const coverFromLookup = (): boolean => !!cover.photoData && !!byId('drop')?.classList.contains('filled');

/** Whether the person chose the shown cover, or a stored cover file is still untouched. */
export const coverFromUser = (): boolean =>
  (!!cover.photoData && !byId('drop')?.classList.contains('filled') && (cover.editCover.touched || !!cover.editCover.file)) ||
  (!!cover.editCover.file && !cover.editCover.touched);

/** Takes away a cover an earlier lookup placed, leaving the field as before it: empty and untouched. */
export function dropLookupCover(): void {
  cover.photoData = null;
  cover.editCover.file = null;
  cover.editCover.touched = false;
  byId('drop')?.classList.remove('filled');
  showPhoto();
  onChange();
}

export const coverEmptyUntouched = (): boolean => !cover.photoData && !cover.editCover.file && !cover.editCover.touched;
