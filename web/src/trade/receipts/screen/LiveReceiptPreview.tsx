// The reduced receipt beside the settings form, redrawn as the form changes.

import type { ReceiptData } from '..';
import { livePreviewOf } from './receipt-settings-view';

export function LiveReceiptPreview({ receipt }: { receipt: ReceiptData }) {
  const preview = livePreviewOf(receipt);
  return (
    <div className="k-live-receipt" data-testid="live-receipt">
      <div
        className="k-live-receipt__sheet"
        style={{ width: `calc(${preview.width}px * var(--scale))` }}
      >
        <div className="k-live-receipt__brand">
          <div
            className="k-live-receipt__logo"
            style={preview.logoUrl ? undefined : { background: preview.accent }}
          >
            {preview.logoUrl ? <img src={preview.logoUrl} alt="Logo" /> : preview.initials}
          </div>
          <div>
            <div className="k-live-receipt__name">{preview.name}</div>
            {preview.slogan ? <div className="k-live-receipt__line">{preview.slogan}</div> : null}
            {preview.address ? <div className="k-live-receipt__line">{preview.address}</div> : null}
          </div>
        </div>
        <div className="k-live-receipt__rule" style={{ background: preview.accent }} />
        <div>{preview.receiptLine}</div>
        <table>
          <tbody>
            {preview.rows.map((row) => (
              <tr key={row.name}>
                <td>{row.name}</td>
                <td>{row.quantity}</td>
                <td className="k-live-receipt__number">{row.total}</td>
              </tr>
            ))}
          </tbody>
        </table>
        <div className="k-live-receipt__total">{preview.totalLine}</div>
        <div className="k-live-receipt__footer">{preview.footer}</div>
      </div>
    </div>
  );
}
