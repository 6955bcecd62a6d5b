// What the authentication context offers every screen.

import type { Branch, UserProfile } from '../../admin/organisation';

export type { UserProfile };

export interface AuthUser {
  uid: string;
  email: string | null;
}

/** A staff account to create; the caller's own profile decides what it may create. */
export interface NewStaffUser {
  email: string;
  password: string;
  displayName: string;
  role: string;
  businessId: string | null;
  branchId: string | null;
}

export interface AuthState {
  /** Who is signed in, or null. */
  readonly user: AuthUser | null;
  /** The signed-in user's profile; null while it is being loaded. */
  readonly userProfile: UserProfile | null;
  /** True until the first restore attempt has settled. */
  readonly loading: boolean;
}

export interface AuthOperations {
  /** Signs in online, or offline in desktop mode; the error's message is meant for the user. */
  signIn(email: string, password: string): Promise<AuthUser>;
  /** Creates a staff user on behalf of the signed-in administrator. */
  signUp(
    email: string,
    password: string,
    displayName: string,
    role: string,
    businessId: string | null,
    branchId: string | null,
  ): Promise<void>;
  signOut(): Promise<void>;
}

export type AuthContextValue = AuthState & AuthOperations;

/** The branch view of one screen: what it lists and where its new records go. */
export interface BranchScope {
  /** Active branches of the business, oldest first. */
  branches: Branch[];
  mainBranchId: string | null;
  /** Branch to filter lists by; null means all branches. */
  filterBranchId: string | null;
  /** Branch stamped on new records. */
  writeBranchId: string | null;
  canSelectBranch: boolean;
  assignedBranchId: string | null;
}
