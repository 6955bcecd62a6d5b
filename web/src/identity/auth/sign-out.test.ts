// @vitest-environment jsdom
// What a sign-out leaves behind for the next person at the same computer.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AuthController } from './auth-controller';
import type { AuthEnvironment } from './environment';
import { getSelectedBranchId, setSelectedBranchId } from './selected-branch';

const ENV: AuthEnvironment = {
  isDesktop: () => false,
  isOnline: () => true,
  currentPath: () => '/dashboard',
  replacePage: () => undefined,
};

beforeEach(() => {
  // No cloud is configured here: the cloud sign-out fails and is only logged.
  for (const level of ['info', 'warn'] as const) {
    vi.spyOn(console, level).mockImplementation(() => undefined);
  }
});

afterEach(() => {
  localStorage.clear();
  sessionStorage.clear();
});

describe('ending a session', () => {
  it.each([
    ['signing out', (controller: AuthController) => controller.signOut()],
    ['a revoked account', (controller: AuthController) => controller.revokeCurrentSession('user')],
    ['a deleted store', (controller: AuthController) => controller.revokeCurrentSession('clinic')],
  ])('%s forgets the branch picked in the frame', async (_name, end) => {
    setSelectedBranchId('branch-ntinda');
    await end(new AuthController(ENV));
    expect(getSelectedBranchId()).toBeNull();
    expect(localStorage.getItem('korvani:selected-branch-id')).toBeNull();
  });
});
