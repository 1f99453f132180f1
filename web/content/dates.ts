// Stamps as the user reads them: the local date and time.
export function localDateTime(iso: unknown): string | undefined {
  if (typeof iso !== "string" || iso === "") return undefined;
  const date = new Date(iso);
  return Number.isNaN(date.getTime()) ? undefined : date.toLocaleString();
}
