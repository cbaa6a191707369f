// How exports reach the disk. In the desktop program the host asks where to save and writes the
// file safely (a link download in the web view would not reach the person); in a browser the
// page's temporary link offers it.
import { host } from './host';
import type { DownloadsApi } from './state';

// Answers false when the person cancelled the save dialog.
export const hostDownloads: DownloadsApi = {
  async download(data, fileName) {
    // Kept whole: a byte-order mark at the start (the CSV's) stays.
    const text = new TextDecoder('utf-8', { ignoreBOM: true }).decode(await data.arrayBuffer());
    const saved = await host('save_export', { name: fileName, data: text });
    return saved !== null;
  },
};
