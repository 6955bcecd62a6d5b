// Line icons of the frame, drawn on a 24-unit grid in the current text colour.

import type { ReactNode } from 'react';

function Icon({ children, size = 20 }: { children: ReactNode; size?: number }) {
  return (
    <svg
      viewBox="0 0 24 24"
      width={size}
      height={size}
      fill="none"
      stroke="currentColor"
      strokeWidth="1.8"
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
    >
      {children}
    </svg>
  );
}

export const BellIcon = () => (
  <Icon>
    <path d="M6 16V11a6 6 0 0 1 12 0v5l1.5 2h-15z" />
    <path d="M10 20a2 2 0 0 0 4 0" />
  </Icon>
);

export const CloseIcon = () => (
  <Icon size={16}>
    <path d="M6 6l12 12M18 6L6 18" />
  </Icon>
);

export const MenuIcon = () => (
  <Icon>
    <path d="M4 7h16M4 12h16M4 17h16" />
  </Icon>
);

export const CollapseIcon = ({ collapsed }: { collapsed: boolean }) => (
  <Icon size={18}>{collapsed ? <path d="M9 6l6 6-6 6" /> : <path d="M15 6l-6 6 6 6" />}</Icon>
);

export const HelpIcon = () => (
  <Icon>
    <circle cx="12" cy="12" r="9" />
    <path d="M9.5 9.5a2.5 2.5 0 1 1 3.5 2.3c-.6.3-1 .8-1 1.5V14M12 17.5h.01" />
  </Icon>
);

export const SignOutIcon = () => (
  <Icon>
    <path d="M14 4h4a2 2 0 0 1 2 2v12a2 2 0 0 1-2 2h-4M10 16l-4-4 4-4M6 12h10" />
  </Icon>
);

const NAV_PATHS: Record<string, ReactNode> = {
  '/dashboard': <path d="M4 4h7v7H4zM13 4h7v4h-7zM13 10h7v10h-7zM4 13h7v7H4z" />,
  '/inventory': <path d="M3 7l9-4 9 4-9 4zM3 7v10l9 4 9-4V7M12 11v10" />,
  '/stock-count': <path d="M9 4h6v3H9zM7 5H5v16h14V5h-2M8 12l2 2 4-4M8 17h8" />,
  '/sales': <path d="M4 5h2l2 10h10l2-7H7M9 19.5h.01M17 19.5h.01" />,
  '/history': <path d="M4 12a8 8 0 1 0 2.3-5.6L4 8.5M4 4v4.5h4.5M12 8v4l3 2" />,
  '/debtors': <path d="M3 6h18v12H3zM3 10h18M7 15h4" />,
  '/suppliers': (
    <path d="M2 7h11v9H2zM13 10h4l4 3v3h-8M6 19a1.5 1.5 0 1 0 0-.01M17 19a1.5 1.5 0 1 0 0-.01" />
  ),
  '/reports': <path d="M5 20V10M12 20V4M19 20v-7" />,
  '/analytics-projections': <path d="M3 17l6-6 4 4 8-8M15 7h6v6" />,
  '/branches': <path d="M4 21V9l8-5 8 5v12M9 21v-6h6v6" />,
  '/receipt-settings': <path d="M6 3h12v18l-3-2-3 2-3-2-3 2zM9 8h6M9 12h6" />,
  '/staff-performance': (
    <path d="M12 3l2.6 5.3 5.9.9-4.3 4.1 1 5.8L12 16.4 6.8 19.1l1-5.8L3.5 9.2l5.9-.9z" />
  ),
  '/admin/users': (
    <path d="M9 11a4 4 0 1 0 0-.01M2 20a7 7 0 0 1 14 0M16 4a4 4 0 0 1 0 7.5M22 20a7 7 0 0 0-4-6.3" />
  ),
  '/admin/overview': <path d="M12 3a9 9 0 1 0 9 9h-9z M14 3.2A9 9 0 0 1 20.8 10H14z" />,
  '/admin/live-dashboard': <path d="M3 12h4l3-7 4 14 3-7h4" />,
  '/admin/businesses': <path d="M3 9l2-5h14l2 5M4 9v11h16V9M3 9h18M9 20v-5h6v5" />,
  '/admin/audit-log': <path d="M7 3h8l4 4v14H7zM15 3v4h4M10 12h6M10 16h6" />,
  '/admin/conflicts': <path d="M12 3l9 16H3zM12 10v4M12 17h.01" />,
  '/admin/sync-queue': (
    <path d="M4 11a8 8 0 0 1 14-4.5L20 9M20 4v5h-5M20 13a8 8 0 0 1-14 4.5L4 15M4 20v-5h5" />
  ),
};

export function NavIcon({ path }: { path: string }) {
  return <Icon>{NAV_PATHS[path] ?? <circle cx="12" cy="12" r="4" />}</Icon>;
}
