import { computed, ref } from 'vue'
import { withPrivilegeHint } from '../components/com0com/privilege'
import { useI18nStore } from '../stores/i18n'
import { errorText } from '../errorText'
import { checkRemoteAddress } from '../remoteAddress'
import { useDevicesStore } from '../stores/devices'
import { usePairsStore } from '../stores/pairs'
import type { ProviderStatus } from '../records'
import { useUiStore } from '../stores/ui'

// The core validates names and port numbers; the dialog only sends what was
// typed, and a blank field as null so the core picks a name itself.
function blankToNull(text: string): string | null {
  return text.trim() || null
}

// Device pairs are this machine's own: offered whether or not the core's
// status names them, with the core's entry where it gives one.
const DEVICE_ENTRY: ProviderStatus = { kind: 'device', available: true, detail: null }

// The new-pair dialog's state and actions. `close` hides the dialog.
export function useNewPair(close: () => void) {
  const i18n = useI18nStore()
  const { t } = i18n
  const store = usePairsStore()
  const ui = useUiStore()
  const serialPorts = useDevicesStore()

  const provider = ref('com0com')
  const name = ref('')
  const portA = ref('')
  const portB = ref('')
  // A remote pair's address (rfc2217://host:port or tcp://host:port).
  const address = ref('')
  // A device pair's device: picked from the list or typed.
  const devicePath = ref('')
  // The last failure as the core worded it; shown in the interface's language.
  const failure = ref('')
  const error = computed(() =>
    failure.value ? withPrivilegeHint(failure.value, t('dlg.privilegeHint'), i18n.coreText(failure.value)) : '',
  )
  const creating = ref(false)
  const installing = ref(false)
  const installed = ref(false)
  // Counts openings. An action's outcome lands only in the opening that
  // started it: a reopened dialog shows none of an earlier one's results,
  // and an earlier action ending does not unlock a later one's button.
  let opening = 0

  // The cards the dialog shows, in the core's order.
  const entries = computed(() => (store.providerOf('device') ? store.providers : [...store.providers, DEVICE_ENTRY]))
  const entryOf = (kind: string) => entries.value.find((entry) => entry.kind === kind)
  const isAvailable = (kind: string) => entryOf(kind)?.available === true
  const device = computed(() => provider.value === 'device')
  const com0comMissing = computed(() => store.providerOf('com0com')?.available === false)
  const remote = computed(() => provider.value === 'rfc2217')
  // Blanks around a typed address are not sent (the core refuses them).
  const addressProblem = computed(() => (remote.value ? checkRemoteAddress(address.value.trim()) : null))
  // What is wrong with the typed address; nothing while the field is empty.
  const addressMessage = computed(() => {
    const problem = addressProblem.value
    return problem && address.value.trim() ? t(problem.key, problem.values) : ''
  })
  // Without an entry for the chosen provider the core answers for itself.
  const createDisabled = computed(
    () =>
      creating.value ||
      entryOf(provider.value)?.available === false ||
      addressProblem.value !== null ||
      (device.value && !devicePath.value.trim()),
  )

  function open() {
    opening += 1
    provider.value = isAvailable('com0com') ? 'com0com' : isAvailable('pty') ? 'pty' : 'com0com'
    name.value = portA.value = portB.value = address.value = devicePath.value = failure.value = ''
    creating.value = installing.value = installed.value = false
    store.refreshStatus().catch(() => {
      /* the providers already known stay */
    })
  }

  // Choosing a device reads the machine's ports afresh (one may have been
  // plugged in since the last look).
  function choose(kind: string) {
    if (!isAvailable(kind)) return
    provider.value = kind
    if (kind === 'device') void serialPorts.load()
  }

  async function install() {
    if (installing.value) return
    const startedIn = opening
    installing.value = true
    failure.value = ''
    installed.value = false
    try {
      await store.installDriver()
      if (startedIn !== opening) return
      installed.value = true
      if (isAvailable('com0com')) provider.value = 'com0com'
    } catch (refusal) {
      if (startedIn === opening) failure.value = errorText(refusal)
    } finally {
      if (startedIn === opening) installing.value = false
    }
  }

  // A remote pair has one local side; its side B is the address.
  function createChosen() {
    const pairName = blankToNull(name.value)
    if (remote.value) return store.createPair('rfc2217', pairName, null, address.value.trim())
    if (device.value) return store.createDevicePair(pairName, devicePath.value.trim())
    // The port fields go along even when hidden under PTY: the core decides.
    return store.createPair(provider.value, pairName, blankToNull(portA.value), blankToNull(portB.value))
  }

  async function create() {
    if (createDisabled.value) return
    const startedIn = opening
    creating.value = true
    failure.value = ''
    try {
      const pair = await createChosen()
      if (startedIn !== opening) return
      ui.selectPair(pair.id)
      close()
    } catch (refusal) {
      if (startedIn === opening) failure.value = errorText(refusal)
    } finally {
      if (startedIn === opening) creating.value = false
    }
  }

  return {
    entries,
    provider,
    name,
    portA,
    portB,
    address,
    devicePath,
    addressMessage,
    error,
    creating,
    installing,
    installed,
    com0comMissing,
    createDisabled,
    open,
    choose,
    install,
    create,
  }
}
