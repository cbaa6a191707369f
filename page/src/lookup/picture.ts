// A found picture to a cover picture: a JPEG data URL on white, at most 800 pixels a side and about
// 170,000 characters (smaller sizes and qualities are tried until it fits).
import { loadPicture as decode } from '../barcode/reader';

const LIMIT = 170_000;
const QUALITIES = [0.85, 0.75, 0.65, 0.55, 0.45, 0.35];

/** The cover rule on a decoded picture. */
export function drawCover(source: CanvasImageSource, width: number, height: number): string {
  const longest = Math.max(width, height);
  if (!(longest > 0)) throw new Error('decode');
  let maxSide = 800;
  let last = '';
  for (let attempt = 0; attempt < 4; attempt++) {
    const s = Math.min(1, maxSide / longest);
    const canvas = document.createElement('canvas');
    canvas.width = Math.max(1, Math.round(width * s));
    canvas.height = Math.max(1, Math.round(height * s));
    const g = canvas.getContext('2d');
    if (!g) throw new Error('decode');
    g.fillStyle = '#fff';
    g.fillRect(0, 0, canvas.width, canvas.height);
    g.drawImage(source, 0, 0, canvas.width, canvas.height);
    for (const q of QUALITIES) {
      last = canvas.toDataURL('image/jpeg', q);
      if (last.length <= LIMIT) return last;
    }
    maxSide = Math.round(maxSide * 0.75);
  }
  return last;
}

/** Picture bytes to a cover picture; rejects when they are no picture. */
export async function blobToCover(bytes: Blob): Promise<string> {
  const pic = await decode(bytes);
  try {
    return drawCover(pic.source, pic.width, pic.height);
  } finally {
    pic.close();
  }
}
