// The authentication state of one window and everything that changes it: restoring the
// session at start, signing in (online, or offline in desktop mode), signing out, ending a
// revoked session, and keeping the profile fresh. React reaches it through AuthProvider;
// the controller itself has no React in it, so it runs the same in tests.

import type { AuthChangeEvent, Session, User } from '@supabase/supabase-js';
import { clearCachedAccessToken } from '../../platform/cloud/access-token';
import { authCall, readSession } from '../../platform/cloud/auth';
import { cloudClient } from '../../platform/cloud/client';
import { toCloudError } from '../../platform/cloud/errors';
import { isDatasetAnnouncement } from '../../data/dataset/dataset-cache';
import { localOrganisation } from '../../admin/organisation';
import { DATA_CHANGED_EVENT, emitDataChanged } from '../../platform/window-events';
import { withFallbackAfter } from '../../lib/with-timeout';
import { errorMessage } from '../../lib/errors';
import { getDb } from '../../store/db';
import {
  clearOfflineSession,
  clearOfflineSessionsForDeleted,
  getOfflineSessionByUserId,
  normaliseEmail,
  saveOfflineSession,
  tryOfflineLogin,
  updateOfflineSessionToken,
  type OfflineSession,
} from '../offline-session';
import { applyBusinessSettings, DEFAULT_BUSINESS_SETTINGS, settingsOf } from './business-settings';
import { tryCompleteSignup } from './complete-signup';
import { browserEnvironment, organisationFor, type AuthEnvironment } from './environment';
import { openLiveProfileChannel, type LiveProfileChannel } from './live-profile';
import { isNetworkFailure } from './network-failure';
import {
  businessRevokes,
  decideProfile,
  DEACTIVATED_MESSAGE,
  logoutReasonText,
  REVOKED_MESSAGE,
  type RevokeReason,
} from './profile-decision';
import { isPublicAuthRoute, revocationRedirectsFrom } from './routes';
import { setSelectedBranchId } from './selected-branch';
import { createStaffUserLocally, createStaffUserOnline, staffCreationRefusal } from './staff-user';
import {
  clearOfflineFlag,
  clearStoredProfile,
  listKeys,
  markSigningOut,
  PROFILE_KEY,
  readOfflineFlag,
  readStoredProfile,
  removeKey,
  writeLogoutReason,
  writeOfflineFlag,
  writeStoredProfile,
} from './stored-state';
import { bootstrapPull, runSync } from './sync-hooks';
import { DATA_CHANGE_DEBOUNCE_MS, ProfileRetrySchedule, restoreTimeoutMs } from './timers';
import type { AuthState, AuthUser, NewStaffUser, UserProfile } from './types';

export const AUTH_REFRESH_EVENT = 'korvani:auth-refresh';
export const UNABLE_TO_SIGN_IN = 'Unable to sign in.';
export const SETUP_ALMOST_COMPLETE =
  'Your store setup is almost complete. Please open your verification email link again or contact Korvani support.';

type Listener = () => void;

function authUserOf(user: Pick<User, 'id' | 'email'>): AuthUser {
  return { uid: user.id, email: user.email ?? null };
}

function isConfirmed(user: User): boolean {
  return Boolean(user.email_confirmed_at ?? user.confirmed_at);
}

function sameUser(a: AuthUser | null, b: AuthUser | null): boolean {
  return a?.uid === b?.uid && a?.email === b?.email;
}

// Keys of the cloud auth client and of remembered sign-in choices, swept at sign-out.
function isSignOutSweptKey(key: string): boolean {
  return (
    key.startsWith('sb-') ||
    key.includes('supabase.auth') ||
    key === PROFILE_KEY ||
    key === 'korvani.rememberMe'
  );
}

function windowTarget(): (EventTarget & { document?: Document }) | null {
  const candidate = (globalThis as { window?: unknown }).window;
  if (typeof candidate !== 'object' || candidate === null) return null;
  return typeof (candidate as EventTarget).addEventListener === 'function'
    ? (candidate as EventTarget)
    : null;
}

export class AuthController {
  private state: AuthState = { user: null, userProfile: null, loading: true };
  private readonly listeners = new Set<Listener>();
  private readonly cleanups: (() => void)[] = [];
  private started = false;
  private businessReadGeneration = 0;
  private appliedBusinessId: string | null | undefined = undefined;
  private liveChannel: { uid: string; channel: LiveProfileChannel } | null = null;
  private revocation: Promise<void> | null = null;
  private dataChangeTimer: ReturnType<typeof setTimeout> | null = null;
  private raisingOwnDataChange = false;
  // While a sign-in runs it sets the state itself; the client's SIGNED_IN notice would only
  // start a second profile read (or a revocation of a sign-in that is being refused).
  private signInsRunning = 0;
  // Counts sign-outs and revocations. Session work that awaited something (the local store in
  // desktop mode can take seconds) compares it before setting a user, so a session noticed
  // before a sign-out cannot sign the user back in after it.
  private signOuts = 0;
  private readonly retries = new ProfileRetrySchedule(
    () => this.refreshCurrentProfile(),
    () => this.state.userProfile !== null || this.state.user === null,
  );

  constructor(private readonly env: AuthEnvironment = browserEnvironment) {}

  // -------------------------------------------------------------------------------------------
  // State

  getState = (): AuthState => this.state;

  subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  private setState(patch: Partial<AuthState>): void {
    const next = { ...this.state, ...patch };
    if (
      sameUser(next.user, this.state.user) &&
      next.userProfile === this.state.userProfile &&
      next.loading === this.state.loading
    ) {
      return;
    }
    this.state = next;
    this.afterStateChange();
    for (const listener of [...this.listeners]) listener();
  }

  /** Sets the user; a profile of someone else (a stale stored copy) is dropped with it. */
  private setUser(user: AuthUser): void {
    const profile = this.state.userProfile;
    this.setState(
      profile !== null && profile.uid !== user.uid ? { user, userProfile: null } : { user },
    );
  }

  private setProfile(profile: UserProfile): void {
    writeStoredProfile(profile);
    this.setState({ userProfile: profile });
  }

  private clearSignedIn(clearStored: boolean): void {
    if (clearStored) clearStoredProfile();
    this.setState({ user: null, userProfile: null });
  }

  // -------------------------------------------------------------------------------------------
  // Life cycle

  /** Restores the session and starts following changes; resolves when the restore settled. */
  async start(): Promise<void> {
    if (this.started) return;
    this.started = true;
    this.listenToCloudSession();
    this.listenToWindow();
    await this.restore();
  }

  stop(): void {
    this.started = false;
    for (const cleanup of this.cleanups.splice(0)) cleanup();
    this.retries.stop();
    this.closeLiveChannel();
    if (this.dataChangeTimer !== null) clearTimeout(this.dataChangeTimer);
    this.dataChangeTimer = null;
    this.businessReadGeneration += 1;
  }

  private async restore(): Promise<void> {
    const desktop = this.env.isDesktop();
    const stored = readStoredProfile();
    const hydrated = stored !== null && (desktop || this.env.isOnline());
    if (hydrated) {
      this.setState({
        user: { uid: stored.uid, email: stored.email || null },
        userProfile: stored,
        loading: false,
      });
    }
    try {
      const session = await withFallbackAfter(readSession(), restoreTimeoutMs(desktop), null);
      if (!this.started) return;
      if (session?.user) {
        await this.adoptSession(session, desktop);
        return;
      }
      if (desktop && hydrated) {
        if (readOfflineFlag() !== null) return;
        if (await this.reestablishOfflineFlag(stored.uid, 'on load')) return;
      }
      if (!hydrated) this.clearSignedIn(true);
    } catch (error) {
      console.warn('[auth] restoring the session failed:', errorMessage(error));
      if (!hydrated) this.clearSignedIn(false);
    } finally {
      this.setState({ loading: false });
    }
  }

  private async adoptSession(session: Session, desktop: boolean): Promise<void> {
    const user = authUserOf(session.user);
    const signOuts = this.signOuts;
    if (desktop && session.access_token) {
      await updateOfflineSessionToken(user.uid, session.access_token);
    }
    if (this.signedOutSince(signOuts, 'restored session')) return;
    clearOfflineFlag();
    this.setUser(user);
    if (!isPublicAuthRoute(this.env.currentPath())) await this.refreshProfile(user.uid);
  }

  private signedOutSince(signOuts: number, what: string): boolean {
    if (signOuts === this.signOuts) return false;
    console.info(`[auth] ${what} ignored: the user signed out meanwhile`);
    return true;
  }

  /** Writes a fresh offline flag from this device's unexpired offline session of `uid`. */
  private async reestablishOfflineFlag(uid: string, when: string): Promise<boolean> {
    const session = await getOfflineSessionByUserId(uid);
    if (session === null) return false;
    writeOfflineFlag({ uid: session.userId, email: session.email, expiresAt: session.expiresAt });
    console.info(`[offline] Re-establishing offline session flag ${when} for uid=${uid}`);
    // Working from the offline session: a live channel opened on hydration is closed again.
    this.syncLiveChannel();
    return true;
  }

  private listenToCloudSession(): void {
    try {
      const { data } = cloudClient().auth.onAuthStateChange((event, session) => {
        // The client holds its own lock while it tells listeners; reading the session from
        // inside the callback would wait for that lock, so the work runs on the next turn.
        setTimeout(() => void this.onCloudSessionChange(event, session), 0);
      });
      this.cleanups.push(() => data.subscription.unsubscribe());
    } catch (error) {
      console.warn('[auth] cannot follow cloud session changes:', errorMessage(error));
    }
  }

  private async onCloudSessionChange(
    event: AuthChangeEvent,
    session: Session | null,
  ): Promise<void> {
    if (!this.started) return;
    // The restore adopts a persisted session itself; the start without one is still handled
    // here, so that a stale stored profile does not keep a web page signed in.
    if (event === 'INITIAL_SESSION' && session?.user) return;
    if (event === 'SIGNED_IN' && this.signInsRunning > 0) return;
    try {
      if (session?.user) {
        const user = authUserOf(session.user);
        const signOuts = this.signOuts;
        clearOfflineFlag();
        if (this.env.isDesktop() && session.access_token) {
          await updateOfflineSessionToken(user.uid, session.access_token);
          console.info(`[offline] Updating session after reconnect for uid=${user.uid}`);
        }
        if (this.signedOutSince(signOuts, `session change (${event})`)) return;
        this.setUser(user);
        if (!isPublicAuthRoute(this.env.currentPath())) await this.refreshProfile(user.uid);
        this.setState({ loading: false });
        return;
      }
      if (readOfflineFlag() !== null) {
        this.setState({ loading: false });
        return;
      }
      const stored = readStoredProfile();
      if (
        this.env.isDesktop() &&
        stored !== null &&
        (await this.reestablishOfflineFlag(stored.uid, 'after reconnect/disconnect'))
      ) {
        this.setState({ loading: false });
        return;
      }
      this.clearSignedIn(false);
      this.setState({ loading: false });
    } catch (error) {
      console.warn('[auth] handling a cloud session change failed:', errorMessage(error));
    }
  }

  private listenToWindow(): void {
    const target = windowTarget();
    if (target === null) return;
    const on = (source: EventTarget, name: string, handler: (event: Event) => void) => {
      source.addEventListener(name, handler);
      this.cleanups.push(() => source.removeEventListener(name, handler));
    };
    on(target, DATA_CHANGED_EVENT, (event) => this.onDataChanged(event));
    on(target, AUTH_REFRESH_EVENT, () => void this.refreshCurrentProfile());
    on(target, 'online', () => this.syncLiveChannel());
    on(target, 'offline', () => this.syncLiveChannel());
    const doc = (globalThis as { document?: Document }).document;
    if (doc !== undefined && typeof doc.addEventListener === 'function') {
      on(doc, 'visibilitychange', () => {
        if (doc.visibilityState === 'visible') void this.onVisible();
      });
    }
  }

  private onDataChanged(event: Event): void {
    // The dataset cache's announcement only re-shows data it already holds; a profile refresh
    // after it would raise a change, which makes the cache load and announce again.
    if (this.raisingOwnDataChange || isDatasetAnnouncement(event)) return;
    if (this.dataChangeTimer !== null) clearTimeout(this.dataChangeTimer);
    this.dataChangeTimer = setTimeout(() => {
      this.dataChangeTimer = null;
      void this.refreshCurrentProfile();
    }, DATA_CHANGE_DEBOUNCE_MS);
  }

  private async onVisible(): Promise<void> {
    if (this.state.user !== null) {
      await this.refreshCurrentProfile();
      return;
    }
    try {
      const signOuts = this.signOuts;
      const session = await readSession();
      if (!session?.user) return;
      if (this.signedOutSince(signOuts, 'session read on return to the window')) return;
      const user = authUserOf(session.user);
      this.setUser(user);
      await this.refreshProfile(user.uid);
    } catch (error) {
      console.warn('[auth] session check on return to the window failed:', errorMessage(error));
    }
  }

  private afterStateChange(): void {
    if (!this.started) return;
    this.syncLiveChannel();
    const waitingForProfile =
      this.state.user !== null && this.state.userProfile === null && !this.state.loading;
    if (waitingForProfile) this.retries.start();
    else this.retries.stop();
    this.followBusiness(this.state.userProfile?.businessId ?? null);
  }

  private syncLiveChannel(): void {
    const uid = this.state.user?.uid ?? null;
    const wanted =
      this.started && uid !== null && this.env.isOnline() && readOfflineFlag() === null;
    if (this.liveChannel !== null && (!wanted || this.liveChannel.uid !== uid)) {
      this.closeLiveChannel();
    }
    if (!wanted || uid === null) {
      if (uid !== null && this.liveChannel === null) {
        console.info(`[auth] no live profile channel for uid=${uid}: offline or offline session`);
      }
      return;
    }
    if (this.liveChannel !== null) return;
    try {
      const channel = openLiveProfileChannel(uid, () => void this.refreshProfile(uid));
      this.liveChannel = { uid, channel };
    } catch (error) {
      console.warn('[auth] could not open the live profile channel:', errorMessage(error));
    }
  }

  private closeLiveChannel(): void {
    this.liveChannel?.channel.close();
    this.liveChannel = null;
  }

  private followBusiness(businessId: string | null): void {
    if (businessId === this.appliedBusinessId) return;
    this.appliedBusinessId = businessId;
    const generation = ++this.businessReadGeneration;
    if (businessId === null) {
      applyBusinessSettings(DEFAULT_BUSINESS_SETTINGS);
      return;
    }
    organisationFor(this.env)
      .getBusiness(businessId)
      .then(
        (business) => {
          if (generation === this.businessReadGeneration)
            applyBusinessSettings(settingsOf(business));
        },
        (error: unknown) => {
          console.warn('[auth] store settings unavailable, using defaults:', errorMessage(error));
          if (generation === this.businessReadGeneration) {
            applyBusinessSettings(DEFAULT_BUSINESS_SETTINGS);
          }
        },
      );
  }

  // -------------------------------------------------------------------------------------------
  // Profile

  private async refreshCurrentProfile(): Promise<void> {
    const uid = this.state.user?.uid;
    if (uid !== undefined) await this.refreshProfile(uid);
  }

  /** Reloads the profile of `uid` and applies what it says about the session. */
  async refreshProfile(uid: string): Promise<void> {
    if (isPublicAuthRoute(this.env.currentPath())) return;
    // A read that ends after the user changed (or signed out) no longer applies.
    const current = () => this.started && this.state.user?.uid === uid;
    const stored = readStoredProfile();
    const storedOfUid = stored?.uid === uid ? stored : null;
    if (storedOfUid !== null) this.setState({ userProfile: storedOfUid });

    try {
      const session = await this.sessionForRefresh();
      const organisation = organisationFor(this.env);
      let profile = await organisation.getUserProfileByUid(uid);
      if (profile === null && session?.access_token && isConfirmed(session.user)) {
        const completed = await tryCompleteSignup(session.access_token);
        if (completed.ok) profile = await organisation.getUserProfileByUid(uid);
      }
      if (!current()) return;

      switch (decideProfile(profile)) {
        case 'missing':
          this.setState({ userProfile: null });
          clearStoredProfile();
          return;
        case 'revoke-user':
          console.warn(`[auth] User deleted → access revoked for uid=${uid}`);
          await this.revokeCurrentSession('user');
          return;
        case 'inactive':
          this.setProfile(profile as UserProfile);
          return;
        case 'check-business':
          if (await this.businessWasDeleted((profile as UserProfile).businessId as string)) {
            if (!current()) return;
            console.warn(
              `[auth] Business deleted → access revoked for uid=${uid} ${(profile as UserProfile).businessId}`,
            );
            await this.revokeCurrentSession('clinic');
            return;
          }
          break;
        case 'apply':
          break;
      }
      if (!current()) return;
      this.setProfile(profile as UserProfile);
      this.raiseOwnDataChange();
    } catch (error) {
      console.warn(`[auth] profile refresh failed for uid=${uid}:`, errorMessage(error));
      if (current() && readStoredProfile()?.uid !== uid) {
        this.setState({ userProfile: null });
        clearStoredProfile();
      }
    }
  }

  // Lets the cloud client renew its token before the profile read; an offline desktop
  // still reads its local profile when this fails.
  private async sessionForRefresh(): Promise<Session | null> {
    try {
      return await readSession();
    } catch (error) {
      console.warn('[auth] session read before the profile refresh failed:', errorMessage(error));
      return null;
    }
  }

  private async businessWasDeleted(businessId: string): Promise<boolean> {
    try {
      return businessRevokes(await organisationFor(this.env).getBusiness(businessId));
    } catch (error) {
      console.warn('[auth] store check skipped:', errorMessage(error));
      return false;
    }
  }

  private raiseOwnDataChange(): void {
    this.raisingOwnDataChange = true;
    try {
      emitDataChanged();
    } finally {
      this.raisingOwnDataChange = false;
    }
  }

  // -------------------------------------------------------------------------------------------
  // Sign-in

  signIn = async (email: string, password: string): Promise<AuthUser> => {
    this.signInsRunning += 1;
    try {
      return await this.signInOnce(email, password);
    } finally {
      this.signInsRunning -= 1;
    }
  };

  private async signInOnce(email: string, password: string): Promise<AuthUser> {
    const normalised = normaliseEmail(email);
    const desktop = this.env.isDesktop();
    if (desktop && !this.env.isOnline()) return this.signInOffline(normalised, password);

    let session: Session | null;
    let user: User;
    try {
      const { data, error } = await authCall((auth) =>
        auth.signInWithPassword({ email: normalised, password }),
      );
      if (error) throw toCloudError(error);
      if (!data.user) throw new Error(UNABLE_TO_SIGN_IN);
      user = data.user;
      session = data.session;
    } catch (error) {
      if (desktop && isNetworkFailure(error, this.env.isOnline())) {
        console.warn('[auth] cloud unreachable, trying the offline session:', errorMessage(error));
        return this.signInOffline(normalised, password);
      }
      throw error;
    }
    return this.finishOnlineSignIn(user, session, normalised, password, desktop);
  }

  private async finishOnlineSignIn(
    user: User,
    session: Session | null,
    email: string,
    password: string,
    desktop: boolean,
  ): Promise<AuthUser> {
    const uid = user.id;
    if (desktop) {
      try {
        await bootstrapPull();
      } catch (error) {
        console.warn('[auth] first pull after sign-in failed:', errorMessage(error));
      }
    }
    const profile = await this.profileForSignIn(user, session);
    switch (decideProfile(profile)) {
      case 'inactive':
        throw new Error(DEACTIVATED_MESSAGE);
      case 'revoke-user':
        await this.refuseSignIn(uid, desktop ? () => clearOfflineSession(uid) : null);
        break;
      case 'check-business': {
        const businessId = profile.businessId ?? '';
        if (await this.businessWasDeleted(businessId)) {
          await this.refuseSignIn(
            uid,
            desktop ? () => clearOfflineSessionsForDeleted([uid], [businessId]) : null,
          );
        }
        break;
      }
      default:
        break;
    }

    const authUser = authUserOf(user);
    this.setUser(authUser);
    this.setProfile(profile);
    if (desktop) await this.keepOfflineSession(profile, email, password, session);
    return authUser;
  }

  /** The profile of a freshly signed-in user; fails when there is none to be had. */
  private async profileForSignIn(user: User, session: Session | null): Promise<UserProfile> {
    const organisation = organisationFor(this.env);
    let profile = await organisation.getUserProfileByUid(user.id);
    const confirmed = isConfirmed(user);
    let setupError: string | null = null;
    if (profile === null && confirmed && session?.access_token) {
      const completed = await tryCompleteSignup(session.access_token);
      if (completed.ok) profile = await organisation.getUserProfileByUid(user.id);
      else setupError = completed.error;
    }
    if (profile !== null) return profile;
    if (confirmed) throw new Error(setupError ?? SETUP_ALMOST_COMPLETE);
    console.warn(`[auth] No profile row found → access revoked for uid=${user.id}`);
    return this.refuseSignIn(
      user.id,
      this.env.isDesktop() ? () => clearOfflineSession(user.id) : null,
    );
  }

  private async refuseSignIn(
    uid: string,
    forgetOffline: (() => Promise<unknown>) | null,
  ): Promise<never> {
    await this.cloudSignOut();
    if (forgetOffline !== null) {
      try {
        await forgetOffline();
      } catch (error) {
        console.warn(`[auth] offline session of uid=${uid} not removed:`, errorMessage(error));
      }
    }
    throw new Error(REVOKED_MESSAGE);
  }

  private async keepOfflineSession(
    profile: UserProfile,
    email: string,
    password: string,
    session: Session | null,
  ): Promise<void> {
    try {
      await saveOfflineSession({
        userId: profile.uid,
        email,
        password,
        displayName: profile.displayName || '',
        role: profile.role || 'salesperson',
        businessId: profile.businessId,
        businessName: profile.businessName,
        branchId: profile.branchId,
        accessToken: session?.access_token ?? null,
      });
      clearOfflineFlag();
    } catch (error) {
      console.warn('[auth] failed to cache offline session:', errorMessage(error));
    }
  }

  private async signInOffline(email: string, password: string): Promise<AuthUser> {
    const session = await tryOfflineLogin(email, password);
    const profile = profileFromOffline(session, await this.localProfile(session.userId));
    const authUser: AuthUser = { uid: session.userId, email: session.email };
    writeOfflineFlag({ uid: session.userId, email: session.email, expiresAt: session.expiresAt });
    this.setUser(authUser);
    this.setProfile(profile);
    try {
      await getDb();
    } catch (error) {
      console.warn('[offline] local database warm-up failed:', errorMessage(error));
    }
    this.raiseOwnDataChange();
    console.info(`[offline] Offline login successful for uid=${session.userId} (source=SQLite)`);
    return authUser;
  }

  private async localProfile(uid: string): Promise<UserProfile | null> {
    try {
      return await localOrganisation.getUserProfileByUid(uid);
    } catch (error) {
      console.warn('[offline] local profile unavailable:', errorMessage(error));
      return null;
    }
  }

  // -------------------------------------------------------------------------------------------
  // Sign-up of staff, sign-out, revocation

  signUp = async (
    email: string,
    password: string,
    displayName: string,
    role: string,
    businessId: string | null,
    branchId: string | null,
  ): Promise<void> => {
    const user: NewStaffUser = { email, password, displayName, role, businessId, branchId };
    const refusal = staffCreationRefusal(this.state.userProfile, user);
    if (refusal !== null) throw new Error(refusal);
    if (!this.env.isDesktop()) {
      await createStaffUserOnline(user);
      return;
    }
    await createStaffUserLocally(user);
    if (this.env.isOnline()) {
      runSync().catch((error: unknown) => {
        console.warn('[auth] sync after creating a user failed:', errorMessage(error));
      });
    }
  };

  signOut = async (): Promise<void> => {
    this.signOuts += 1;
    markSigningOut();
    clearStoredProfile();
    clearOfflineFlag();
    clearCachedAccessToken();
    // The next person at this computer starts with all branches of their own store.
    setSelectedBranchId(null);
    this.setState({ user: null, userProfile: null, loading: false });
    // Ending this device's cloud session first lets the server forget its refresh token; the
    // sweep afterwards removes whatever the client left behind.
    await this.cloudSignOut('local');
    await this.cloudSignOut();
    for (const area of ['local', 'session'] as const) {
      for (const key of listKeys(area)) if (isSignOutSweptKey(key)) removeKey(area, key);
    }
  };

  private async cloudSignOut(scope?: 'local'): Promise<void> {
    try {
      const { error } = await authCall((auth) =>
        scope === undefined ? auth.signOut() : auth.signOut({ scope }),
      );
      if (error) console.warn('[auth] cloud sign-out reported:', error.message);
    } catch (error) {
      console.warn('[auth] cloud sign-out failed:', errorMessage(error));
    }
  }

  /**
   * Ends a session whose user or store was deleted, and sends the page to sign-in. Reasons to
   * revoke can arrive together (a profile refresh and the live profile channel); they share
   * the revocation in progress.
   */
  revokeCurrentSession(reason: RevokeReason): Promise<void> {
    this.revocation ??= this.revoke(reason).finally(() => {
      this.revocation = null;
    });
    return this.revocation;
  }

  private async revoke(reason: RevokeReason): Promise<void> {
    this.signOuts += 1;
    writeLogoutReason(logoutReasonText(reason));
    await this.cloudSignOut();
    if (this.env.isDesktop()) {
      // The offline verifier must go too, or the revoked user could still sign in offline.
      const uids = new Set([readOfflineFlag()?.uid, this.state.user?.uid]);
      for (const uid of uids) if (uid) await clearOfflineSession(uid);
    }
    clearOfflineFlag();
    clearStoredProfile();
    setSelectedBranchId(null);
    this.setState({ user: null, userProfile: null });
    console.warn(`[auth] Session revoked (${reason}) → redirecting to login`);
    if (revocationRedirectsFrom(this.env.currentPath())) this.env.replacePage('/login');
  }
}

function profileFromOffline(session: OfflineSession, local: UserProfile | null): UserProfile {
  return {
    uid: session.userId,
    email: local?.email || session.email,
    displayName: local?.displayName ?? session.displayName,
    role: local?.role ?? session.role,
    businessId: local?.businessId ?? session.businessId,
    businessName: local?.businessName ?? session.businessName,
    branchId: local?.branchId ?? session.branchId,
    status: local?.status || 'active',
    createdAt: local?.createdAt ?? null,
    deletedAt: local?.deletedAt ?? null,
  };
}
