// Small rules of the update panel that need neither the window nor the core.

// A check older than this is repeated silently when the menu opens.
export const CHECK_INTERVAL_MS = 86_400_000

export const DEFAULT_CHANNEL = 'stable'

// The maker's web site, fixed when the interface is built: the native build
// hands its MOVRI_SITE_URL setting to Vite as VITE_MOVRI_SITE_URL; the
// fallback is that setting's default.
export const SITE_BASE: string = import.meta.env.VITE_MOVRI_SITE_URL || 'https://www.movri.com'

export function lastCheckKey(product: string): string {
  return `movri-update-${product}-last-check`
}

// Milliseconds since the epoch of the last completed check, 0 when there was
// none or the stored text is not a count.
export function readLastCheck(product: string): number {
  const stored = Number(localStorage.getItem(lastCheckKey(product)) ?? '')
  return Number.isFinite(stored) && stored > 0 ? stored : 0
}

export function writeLastCheck(product: string, time: number): void {
  localStorage.setItem(lastCheckKey(product), String(time))
}

export function isCheckDue(lastCheck: number, now: number): boolean {
  return now - lastCheck > CHECK_INTERVAL_MS
}

// Local time as HH:MM:SS, no date.
export function clockText(time: number): string {
  const date = new Date(time)
  return [date.getHours(), date.getMinutes(), date.getSeconds()]
    .map((part) => String(part).padStart(2, '0'))
    .join(':')
}

export interface DownloadProgress {
  downloaded: number
  total: number
}

// Whole percent, held below 100 until the download command has returned:
// the last bytes are in, but the file is not verified yet. An unknown total
// leaves the bar where it is.
export function progressPercent(current: number, event: DownloadProgress): number {
  if (!(event.total > 0)) return current
  return Math.min(99, Math.floor((event.downloaded / event.total) * 100))
}

// The package's name as the address gives it: the last segment after the
// final "/", percent-decoded; empty for an address ending in "/". Throws
// URIError when the segment holds a broken escape.
export function fileNameOf(url: string): string {
  if (!url) return ''
  return decodeURIComponent(url.slice(url.lastIndexOf('/') + 1))
}

export function downloadPageUrl(siteBase: string, product: string): string {
  return `${siteBase.replace(/\/+$/, '')}/software/${product}`
}
