// @vitest-environment happy-dom
import { describe, expect, test } from 'vitest';
import { Disposables } from '../../src/core/disposables';
import { BLANK_DISC, initCoverFallback } from '../../src/ui/cover';

describe('a cover whose file cannot be loaded', () => {
  test.each([
    ['cover-img', 'cover-blank'],
    ['lcover', 'blank'],
    ['profile-cover', 'blank'],
  ])('%s becomes the blank disc', (cls, blank) => {
    const app = new Disposables();
    initCoverFallback(app);
    const img = document.createElement('img');
    img.className = cls;
    img.alt = 'Title';
    img.src = 'http://127.0.0.1:1/covers/missing.jpg';
    document.body.append(img);
    img.dispatchEvent(new Event('error'));
    expect(img.src).toBe(BLANK_DISC);
    expect(img.classList.contains(blank)).toBe(true);
    expect(img.alt).toBe('');
    app.dispose();
    img.remove();
  });

  test('other pictures are left alone', () => {
    const app = new Disposables();
    initCoverFallback(app);
    const img = document.createElement('img');
    img.src = 'http://127.0.0.1:1/photo.jpg';
    document.body.append(img);
    img.dispatchEvent(new Event('error'));
    expect(img.src).toBe('http://127.0.0.1:1/photo.jpg');
    app.dispose();
  });
});
