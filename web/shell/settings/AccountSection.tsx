// The signed-in account, with sign-in and sign-out.
export function AccountSection() {
  return (
    <section className="settings-section" aria-labelledby="settings-account">
      <h2 id="settings-account">Account</h2>
    </section>
  );
}
