import { createApp } from 'vue'
import { createPinia } from 'pinia'
import App from './App.vue'
import { useI18nStore } from './stores/i18n'
import { useThemeStore } from './stores/theme'
import './styles/tokens.css'
import './styles/base.css'

const app = createApp(App)
app.use(createPinia())

// The stored theme and language are in force before the first paint.
useThemeStore().applyTheme()
const i18n = useI18nStore()
i18n.setLocale(i18n.locale)

// A desktop tool, not a web page: no browser context menu anywhere.
document.addEventListener('contextmenu', (event) => event.preventDefault())

app.mount('#app')
