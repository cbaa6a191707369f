import { describe, expect, it } from 'vitest';
import { discId, discIdSource, tocOf } from '../../src/drive/discid';

describe('the disc id', () => {
  it('matches the published ids', async () => {
    // TOC "1 11 242457 150 44942 61305 72755 96360 130485 147315 164275 190702 205412 220437" and its id
    // lSOVc5h6IXSuzcamJS1Gp4_tRuA- are the worked example of libdiscid's bindings (go-discid's
    // documentation, the discid crate's documentation, Picard's disc tests).
    const frames = [150, 44942, 61305, 72755, 96360, 130485, 147315, 164275, 190702, 205412, 220437];
    expect(await discId({ first: 1, starts: frames.map((f) => f - 150), leadOut: 242457 - 150 })).toBe('lSOVc5h6IXSuzcamJS1Gp4_tRuA-');
  });

  it('is built from the track numbers and 100 offsets, the lead-out first', () => {
    const src = discIdSource({ first: 1, starts: [0, 20000], leadOut: 40000 });
    expect(src).toHaveLength(4 + 800);
    expect(src.slice(0, 28)).toBe('0102' + '00009CD6' + '00000096' + '00004EB6');
    expect(src.slice(28)).toBe('0'.repeat(8 * 97));
  });

  it('reads the TOC from a layout with sectors, else gives none', () => {
    expect(tocOf([{ number: 1, startSector: 0, sectors: 20000 }, { number: 2, startSector: 20000, sectors: 20000 }])).toEqual({ first: 1, starts: [0, 20000], leadOut: 40000 });
    expect(tocOf([{ number: 1 }])).toBeNull();
    expect(tocOf([])).toBeNull();
  });
});
