// What the window benchmarks measure with: the CPU time the kernel counts
// for a main thread (not wall time, so other programs on a busy machine do
// not count), the engine's web process whose main thread runs the page, and
// the median over several turns.
import fs from 'node:fs'

// Nanoseconds the process's main thread has run on a CPU.
export function cpuTime(pid) {
  return Number(fs.readFileSync(`/proc/${pid}/task/${pid}/schedstat`, 'utf8').split(' ')[0])
}

// The engine's web process started by the application.
export function webProcessOf(appPid) {
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8').trim()
      const [, name, rest] = stat.match(/^\d+ \((.*)\) (.*)$/)
      if (name.startsWith('WebKitWebProces') && Number(rest.split(' ')[1]) === appPid) return Number(entry)
    } catch {
      // gone meanwhile
    }
  }
  throw new Error('no web process found under the application')
}

export function median(values) {
  const sorted = [...values].sort((a, b) => a - b)
  const middle = sorted.length >> 1
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2
}
