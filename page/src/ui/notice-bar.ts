// The storage notice bar and its "Retry save" button, and the question before leaving.
import type { Disposables } from '../core/disposables';
import { storageEvents } from '../data/events';
import { mustAskBeforeLeaving, noticeShown, retrySave } from '../data/notice';
import { $ } from './dom';

export function initNoticeBar(scope: Disposables): void {
  const show = (shown: boolean) => {
    const bar = $('storage-notice');
    // Every save says so: the bar is touched only when it comes or goes.
    if (bar && bar.hidden !== !shown) bar.hidden = !shown;
  };
  scope.add(storageEvents.notice.on(show));
  show(noticeShown());
  const button = $<HTMLButtonElement>('retry-save');
  if (button)
    scope.listen(button, 'click', async () => {
      button.disabled = true;
      try {
        await retrySave();
      } finally {
        button.disabled = false;
      }
    });
  scope.listen(window, 'beforeunload', (event) => {
    if (!mustAskBeforeLeaving()) return;
    event.preventDefault();
    event.returnValue = '';
  });
}
