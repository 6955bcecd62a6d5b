import './layout.css';

export interface BrandMarkProps {
  size?: number;
}

/** The Korvani "K" tile in the brand colour. */
export function BrandMark({ size = 36 }: BrandMarkProps) {
  return (
    <svg
      className="k-brand-mark"
      viewBox="0 0 40 40"
      width={size}
      height={size}
      aria-hidden="true"
      focusable="false"
    >
      <rect width="40" height="40" rx="10" fill="var(--brand)" />
      <path
        d="M13 10h4.6v8.4L25.4 10H31l-8.7 9.4L31.4 30h-5.7l-6.5-7.6-1.6 1.7V30H13V10Z"
        fill="#fff"
      />
      <circle cx="31" cy="10" r="3" fill="var(--accent)" />
    </svg>
  );
}

export interface BrandProps {
  /** Light text for dark backgrounds. */
  inverse?: boolean;
}

export function Brand({ inverse = false }: BrandProps) {
  return (
    <span className={`k-brand${inverse ? ' k-brand--inverse' : ''}`}>
      <BrandMark />
      <span className="k-brand__name">
        Korvani <span className="k-brand__suffix">Trade</span>
      </span>
    </span>
  );
}
