// The role badge of the frame for a profile, in the words of the role labels.

import { roleLabel } from '../../identity/auth';
import { roleBadgeText } from './nav-entries';

export function roleBadgeFor(profile: { role?: string | null } | null | undefined): string {
  return roleBadgeText(profile?.role, roleLabel);
}
