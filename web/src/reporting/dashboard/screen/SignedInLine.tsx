/** Who is signed in, under the dashboard's title. */
export function SignedInLine({ email }: { email: string | null | undefined }) {
  return email ? <p className="dash-signed-in">Signed in as {email}</p> : null;
}
