// A failure as the text the user sees: a command's rejection is already its
// error text; anything thrown in the page shows its message.
export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message
  return String(error)
}
