// A failure caused by missing administrator rights gets the hint on how to
// grant them in front of the core's own text.
export function withPrivilegeHint(error: string, hint: string): string {
  return /privilege/i.test(error) || error.includes('权限') ? `${hint}\n${error}` : error
}
