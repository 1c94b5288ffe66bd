// The update panel's state and actions: check the release server, download
// this platform's package with progress, then reveal it, open the download
// page or (portable Windows build only) replace the application.
//
// One instance lives exactly as long as the information menu is open; its
// progress listener and toast timer go with it.
import { getCurrentScope, onScopeDispose, reactive, readonly } from 'vue'
import { appVersion, closeWindow, invoke, listen, type Unlisten } from '../bridge'
import { errorText } from '../errorText'
import {
  DEFAULT_CHANNEL,
  SITE_BASE,
  clockText,
  downloadPageUrl,
  fileNameOf,
  isCheckDue,
  progressPercent,
  readLastCheck,
  writeLastCheck,
  type DownloadProgress,
} from './updateRelease'

export type UpdateStatus =
  | 'idle'
  | 'checking'
  | 'latest'
  | 'none'
  | 'available'
  | 'downloading'
  | 'ready'
  | 'failed'

export type ToastTone = 'ok' | 'warn'

export type Translate = (key: string, values?: Record<string, unknown>) => string

interface UpdateFile {
  url?: string | null
  sha256?: string | null
}

interface Manifest {
  version: string
  note?: string | null
  files?: Record<string, UpdateFile> | null
}

interface CheckOutcome {
  state: string
  manifest?: Manifest
  reason?: string | null
}

export interface UpdateCheckOptions {
  product: string
  channel?: string
  siteBase?: string
  t: Translate
}

// The platform whose build can replace itself.
export const SELF_REPLACING_PLATFORM = 'win64'

export const TOAST_SHOWN_MS = 6000

export function useUpdateCheck(options: UpdateCheckOptions) {
  const { product, t } = options
  const channel = options.channel || DEFAULT_CHANNEL
  const siteBase = options.siteBase || SITE_BASE

  const panel = reactive({
    status: 'idle' as UpdateStatus,
    foundVersion: '',
    currentVersion: '',
    note: '',
    fileUrl: '',
    fileSha256: '',
    fileName: '',
    platform: '',
    progress: 0,
    savedPath: '',
    error: '',
    lastCheck: readLastCheck(product),
    lastCheckClock: '',
    toast: '',
    toastTone: 'ok' as ToastTone,
  })

  let disposed = false
  let toastTimer: ReturnType<typeof setTimeout> | undefined
  let stopProgress: Unlisten | undefined

  function showToast(message: string, tone: ToastTone = 'ok') {
    // A panel that is gone must not leave a timer behind.
    if (disposed) return
    panel.toast = message
    panel.toastTone = tone
    clearTimeout(toastTimer)
    toastTimer = setTimeout(() => {
      panel.toast = ''
    }, TOAST_SHOWN_MS)
  }

  function fail(failure: unknown) {
    panel.error = errorText(failure)
    panel.status = 'failed'
  }

  function takeRelease(manifest: Manifest, platform: string) {
    panel.platform = platform
    const file = manifest.files?.[platform]
    panel.fileUrl = file?.url ?? ''
    panel.fileSha256 = file?.sha256 ?? ''
    panel.fileName = fileNameOf(panel.fileUrl)
  }

  // A silent check reports nothing but a console warning when it fails, and
  // no toast when there is nothing new.
  async function check(silent = false) {
    if (panel.status === 'checking' || panel.status === 'downloading') return
    panel.status = 'checking'
    panel.error = ''

    let current = '0.0.0'
    try {
      current = await appVersion()
    } catch {
      // An unknown version still lets the server answer: anything is newer.
    }
    panel.currentVersion = current

    let problem: string
    try {
      const outcome = await invoke<CheckOutcome>('update_check', { product, channel, current })
      const now = Date.now()
      writeLastCheck(product, now)
      panel.lastCheck = now
      panel.lastCheckClock = clockText(now)

      if (outcome.state === 'available') {
        const manifest = outcome.manifest as Manifest
        panel.foundVersion = manifest.version
        panel.note = manifest.note ?? ''
        takeRelease(manifest, await invoke<string>('update_platform'))
        panel.status = 'available'
        showToast(t('upd.foundToast', { v: panel.foundVersion }), 'warn')
        return
      }
      if (outcome.state === 'latest') {
        panel.status = 'latest'
        if (!silent) showToast(t('upd.latestToast', { v: current }))
        return
      }
      if (outcome.state === 'no_release') {
        panel.status = 'none'
        if (!silent) showToast(t('upd.none'))
        return
      }
      problem = outcome.reason || 'invalid'
    } catch (failure) {
      problem = errorText(failure)
    }
    panel.error = problem
    panel.status = silent ? 'idle' : 'failed'
    console.warn(`[update] ${problem}`)
  }

  async function followProgress() {
    stopProgress?.()
    stopProgress = undefined
    try {
      const stop = await listen<DownloadProgress>('update:progress', (event) => {
        // Events never move the status; once the command has returned the
        // bar is at 100 and stays there.
        if (panel.status === 'downloading') panel.progress = progressPercent(panel.progress, event.payload)
      })
      if (disposed) stop()
      else stopProgress = stop
    } catch {
      // Without progress events the download still runs; the bar just waits.
    }
  }

  async function download() {
    if (panel.status !== 'available' || !panel.fileUrl) return
    if (!panel.fileSha256) {
      // An unverifiable package is never fetched from here.
      fail(t('upd.noChecksum'))
      return
    }
    panel.status = 'downloading'
    panel.progress = 0
    await followProgress()
    try {
      panel.savedPath = await invoke<string>('update_download', {
        url: panel.fileUrl,
        sha256: panel.fileSha256,
        filename: panel.fileName || `${product}-${panel.foundVersion}`,
      })
      panel.progress = 100
      panel.status = 'ready'
    } catch (failure) {
      fail(failure)
    }
  }

  async function apply() {
    if (panel.status !== 'ready' || panel.platform !== SELF_REPLACING_PLATFORM) return
    try {
      await invoke('update_apply', { newPath: panel.savedPath })
      // The core has arranged the replacement and the restart.
      await closeWindow()
    } catch (failure) {
      fail(failure)
    }
  }

  // The desktop opener is not waited for; only its failure shows.
  function reveal() {
    if (panel.status !== 'ready') return
    invoke('update_reveal', { path: panel.savedPath }).catch(fail)
  }

  function openPage() {
    if (panel.status !== 'available' && panel.status !== 'ready') return
    invoke('update_open', { url: downloadPageUrl(siteBase, product) }).catch(fail)
  }

  // The only automatic check: when the panel opens and the last one is old.
  function start() {
    if (isCheckDue(panel.lastCheck, Date.now())) void check(true)
  }

  function dispose() {
    disposed = true
    stopProgress?.()
    stopProgress = undefined
    clearTimeout(toastTimer)
    panel.toast = ''
  }

  if (getCurrentScope()) onScopeDispose(dispose)

  return { panel: readonly(panel), check, download, apply, reveal, openPage, start, dispose }
}
