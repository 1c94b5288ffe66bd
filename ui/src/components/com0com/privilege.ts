// Errors about missing rights get a hint on how to grant them, above the
// core's own text.
export function withPrivilegeHint(error: string, hint: string): string {
  return /privilege/i.test(error) || error.includes('权限') ? `${hint}\n${error}` : error
}
