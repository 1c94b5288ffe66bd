// Errors about missing rights get a hint on how to grant them, above the
// error as shown (`shown`, the core's text in the interface's language).
export function withPrivilegeHint(error: string, hint: string, shown = error): string {
  return /privilege/i.test(error) || error.includes('权限') ? `${hint}\n${shown}` : shown
}
