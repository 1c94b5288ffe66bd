import { computed, ref } from 'vue'
import { withPrivilegeHint } from '../components/com0com/privilege'
import { useI18nStore } from '../stores/i18n'
import { errorText } from '../errorText'
import { checkRemoteAddress } from '../remoteAddress'
import { usePairsStore } from '../stores/pairs'
import { useUiStore } from '../stores/ui'

// The core validates names and port numbers; the dialog only sends what was
// typed, and a blank field as null so the core picks a name itself.
function blankToNull(text: string): string | null {
  return text.trim() || null
}

// The new-pair dialog's state and actions. `close` hides the dialog.
export function useNewPair(close: () => void) {
  const i18n = useI18nStore()
  const { t } = i18n
  const store = usePairsStore()
  const ui = useUiStore()

  const provider = ref('com0com')
  const name = ref('')
  const portA = ref('')
  const portB = ref('')
  // A remote pair's address (rfc2217://host:port or tcp://host:port).
  const address = ref('')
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

  const isAvailable = (kind: string) => store.providerOf(kind)?.available === true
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
    () => creating.value || store.providerOf(provider.value)?.available === false || addressProblem.value !== null,
  )

  function open() {
    opening += 1
    provider.value = isAvailable('com0com') ? 'com0com' : isAvailable('pty') ? 'pty' : 'com0com'
    name.value = portA.value = portB.value = address.value = failure.value = ''
    creating.value = installing.value = installed.value = false
    store.refreshStatus().catch(() => {
      /* the providers already known stay */
    })
  }

  function choose(kind: string) {
    if (isAvailable(kind)) provider.value = kind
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
    // The port fields go along even when hidden under PTY: the core decides.
    return store.createPair(provider.value, pairName, blankToNull(portA.value), blankToNull(portB.value))
  }

  async function create() {
    if (creating.value || addressProblem.value) return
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
    provider,
    name,
    portA,
    portB,
    address,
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
