// For an action that goes through the service: while the service the window
// uses is gone, it is disabled, and its tooltip says why.
import { computed } from 'vue'
import { useI18nStore } from '../stores/i18n'
import { useServiceStore } from '../stores/service'

export function useServiceNeeded() {
  const service = useServiceStore()
  const i18n = useI18nStore()
  const gone = computed(() => service.lost)
  // The reason, or the action's own tooltip while the service is there.
  const titleOr = (own?: string) => (gone.value ? i18n.t('service.needed') : own)
  return { gone, titleOr }
}
