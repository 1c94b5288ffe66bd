// A path made to fit a width by leaving out whole folders at its start: the
// link's own name, at the end, tells the pairs apart and is always kept, and
// no folder name is ever cut in the middle. "…/" stands for what was left out.
export const LEFT_OUT = '…/'

// The longest form that fits: the whole path, then one folder fewer at a
// time; the link's name alone (after "…/") when nothing longer fits, even if
// that does not fit either. Only an absolute path is shortened: anything
// else (a remote address, a COM port) stays as it is.
export function shortenPath(path: string, fits: (text: string) => boolean): string {
  if (!path.startsWith('/') || fits(path)) return path
  const parts = path.split('/')
  for (let from = 2; from < parts.length - 1; from++) {
    const shorter = LEFT_OUT + parts.slice(from).join('/')
    if (fits(shorter)) return shorter
  }
  return LEFT_OUT + parts[parts.length - 1]
}

// Several paths on one line with a separator between them, in `room`: each
// gets room in proportion to its whole width, so two links of one pair are
// shortened alike.
export function shortenPaths(paths: string[], separator: string, room: number, width: (text: string) => number): string[] {
  const wholes = paths.map(width)
  const total = wholes.reduce((sum, whole) => sum + whole, 0)
  const left = room - width(separator) * (paths.length - 1)
  if (total <= left) return paths
  return paths.map((path, at) => shortenPath(path, (text) => width(text) <= (left * wholes[at]) / total))
}
