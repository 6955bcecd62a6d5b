import type { ReactNode } from 'react';
import { Link } from 'react-router';
import { PublicHeading, PublicPage } from '../../ui';
import { LEGAL_PAGES } from './legal-text';
import './auth-screens.css';

const FEATURES = [
  'Store Inventory',
  'Staff Management',
  'Sales & Reports',
  'Real-time Sync',
  'Role-Based Access',
];

function SidePanel() {
  return (
    <>
      <p className="auth-side__eyebrow">Korvani Trade System</p>
      <p className="auth-side__headline">
        Fast, secure, and offline-ready store operations for your entire team.
      </p>
      <ul className="auth-side__features">
        {FEATURES.map((feature) => (
          <li key={feature}>
            <svg viewBox="0 0 20 20" width="18" height="18" aria-hidden="true">
              <circle cx="10" cy="10" r="9" fill="rgb(255 255 255 / 16%)" />
              <path
                d="M6 10.2l2.6 2.6L14 7.6"
                fill="none"
                stroke="currentColor"
                strokeWidth="1.8"
                strokeLinecap="round"
                strokeLinejoin="round"
              />
            </svg>
            {feature}
          </li>
        ))}
      </ul>
      <p className="auth-side__note">
        Built for modern trade businesses — lightweight, reliable, and production-ready.
      </p>
    </>
  );
}

function supportPhone(): string | null {
  const phone = import.meta.env.VITE_KORVANI_SUPPORT_PHONE?.trim() ?? '';
  return phone === '' ? null : phone;
}

function Footer() {
  const phone = supportPhone();
  return (
    <>
      <Link to={LEGAL_PAGES.privacy.path}>{LEGAL_PAGES.privacy.title}</Link>
      <Link to={LEGAL_PAGES.terms.path}>{LEGAL_PAGES.terms.title}</Link>
      <Link to="/help">Help Center</Link>
      {phone ? (
        <span>
          Support: <a href={`tel:${phone.replace(/[^\d+]/g, '')}`}>{phone}</a>
        </span>
      ) : null}
    </>
  );
}

export interface AuthLayoutProps {
  title: ReactNode;
  subtitle?: ReactNode;
  wide?: boolean;
  children: ReactNode;
}

/** The frame of every sign-in page: brand panel, page title, content and footer links. */
export function AuthLayout({ title, subtitle, wide = false, children }: AuthLayoutProps) {
  return (
    <PublicPage aside={<SidePanel />} footer={<Footer />} wide={wide}>
      <PublicHeading title={title} subtitle={subtitle} />
      {children}
    </PublicPage>
  );
}
