// Printing only the receipt: its printed form goes into a hidden frame of this page, and that
// frame asks for the system print dialog. The desktop window refuses new windows, but its web
// view answers a frame's print() with the toolkit's print dialog for that frame, so a shop
// prints to whatever printer the system knows, thermal till printers included.

const FRAME_ATTRIBUTE = 'data-receipt-print';

function removeFrames(): void {
  for (const frame of document.querySelectorAll(`iframe[${FRAME_ATTRIBUTE}]`)) frame.remove();
}

function printFrame(frame: HTMLIFrameElement): void {
  const view = frame.contentWindow;
  if (view === null) {
    console.warn('[receipts] the print frame has no window; nothing printed');
    return;
  }
  view.addEventListener('afterprint', () => frame.remove(), { once: true });
  try {
    view.focus();
    view.print();
  } catch (error) {
    // A print dialog refused by the browser leaves nothing to do but say so in the log.
    console.warn('[receipts] printing failed:', error);
  }
}

/** Prints the HTML document `html` through the system print dialog. */
export function printReceiptDocument(html: string): void {
  // A frame from an earlier print that never reported its end goes first.
  removeFrames();
  const frame = document.createElement('iframe');
  frame.setAttribute(FRAME_ATTRIBUTE, 'true');
  frame.setAttribute('aria-hidden', 'true');
  frame.tabIndex = -1;
  frame.title = 'Receipt for printing';
  Object.assign(frame.style, {
    position: 'fixed',
    right: '0',
    bottom: '0',
    width: '0',
    height: '0',
    border: '0',
  });
  frame.addEventListener('load', () => printFrame(frame), { once: true });
  frame.srcdoc = html;
  document.body.appendChild(frame);
}
