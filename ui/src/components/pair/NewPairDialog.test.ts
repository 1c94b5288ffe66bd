import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import type { ProviderStatus } from '../../records'
import { useAppErrorStore } from '../../stores/appError'
import { useI18nStore } from '../../stores/i18n'
import { usePairsStore } from '../../stores/pairs'
import { useUiStore } from '../../stores/ui'
import type { SerialDevice } from '../../stores/devices'
import { devicePair, installFakeBridge, ptyPair, type FakeBridge } from '../../testing/fakeBridge'
import { serialDevice } from '../../testing/serialDevice'
import NewPairDialog from './NewPairDialog.vue'

const pty = (available: boolean): ProviderStatus => ({ kind: 'pty', available, detail: null })
const com0com = (available: boolean): ProviderStatus => ({
  kind: 'com0com',
  available,
  detail: available ? null : 'driver not found',
})

interface Pending {
  resolve: (value: unknown) => void
  reject: (reason: unknown) => void
}

let bridge: FakeBridge
let providers: ProviderStatus[]

beforeEach(() => {
  localStorage.clear()
  document.body.innerHTML = ''
  providers = [pty(true)]
  bridge = installFakeBridge({
    vsp_status: () => providers,
    vsp_list_pairs: () => [ptyPair('bench')],
    vsp_create_pair: () => ptyPair('bench'),
    vsp_driver_health: () => null,
  })
  setActivePinia(createPinia())
})

afterEach(() => {
  delete window.__MOVRI_VSP__
})

async function openDialog() {
  await usePairsStore().refreshStatus()
  const wrapper = mount(NewPairDialog, { props: { show: true }, attachTo: document.body })
  await flushPromises()
  return wrapper
}

const q = (selector: string) => document.body.querySelector<HTMLElement>(selector)
const qAll = (selector: string) => [...document.body.querySelectorAll<HTMLElement>(selector)]

async function type(selector: string, text: string) {
  const field = q(selector) as HTMLInputElement
  field.value = text
  field.dispatchEvent(new Event('input'))
  await flushPromises()
}

async function click(selector: string) {
  q(selector)!.click()
  await flushPromises()
}

describe('opening', () => {
  it.each([
    ['PTY alone', [pty(true)], 'pty', ['pty', 'device'], false, false, true],
    ['com0com missing, PTY there', [com0com(false), pty(true)], 'pty', ['com0com', 'pty', 'device'], true, false, true],
    ['both there', [com0com(true), pty(true)], 'com0com', ['com0com', 'pty', 'device'], false, true, true],
    ['neither there', [com0com(false), pty(false)], 'com0com', ['com0com', 'pty', 'device'], true, true, false],
    ['no provider known', [], 'com0com', ['device'], false, true, true],
  ])('%s: chooses %s', async (_, list, chosen, cards, missingBox, portFields, createEnabled) => {
    providers = list
    await openDialog()
    expect(qAll('[data-provider]').map((card) => card.dataset.provider)).toEqual(cards)
    expect(qAll('[data-provider][aria-pressed="true"]').map((card) => card.dataset.provider)).toEqual(
      cards.includes(chosen) ? [chosen] : [],
    )
    expect(q('[data-driver-missing]') !== null).toBe(missingBox)
    expect(q('[data-port-fields]') !== null).toBe(portFields)
    expect((q('[data-create]') as HTMLButtonElement).disabled).toBe(!createEnabled)
  })

  it('starts fresh on every opening', async () => {
    const wrapper = await openDialog()
    await type('[data-pair-name]', 'bench')
    bridge.answers.vsp_create_pair = () => {
      throw '解析失败: 端口对名称已存在: bench'
    }
    await click('[data-create]')
    expect(q('[data-dialog-error]')?.textContent).toBe('解析失败: 端口对名称已存在: bench')
    await wrapper.setProps({ show: false })
    await wrapper.setProps({ show: true })
    await flushPromises()
    expect((q('[data-pair-name]') as HTMLInputElement).value).toBe('')
    expect(q('[data-dialog-error]')).toBeNull()
  })
})

describe('creating', () => {
  it('sends blank fields as null, selects the new pair and closes', async () => {
    const wrapper = await openDialog()
    await type('[data-pair-name]', '   ')
    await click('[data-create]')
    expect(bridge.callsOf('vsp_create_pair')).toEqual([
      { command: { provider: 'pty', name: null, port_a: null, port_b: null } },
    ])
    expect(useUiStore().selectedPairId).toBe('pty-bench')
    expect(wrapper.emitted('update:show')).toEqual([[false]])
  })

  it('sends typed port numbers and a trimmed name with the provider switched to PTY', async () => {
    providers = [com0com(true), pty(true)]
    await openDialog()
    await type('[data-pair-name]', '  bench ')
    await type('[data-port-a]', ' COM7 ')
    await type('[data-port-b]', 'COM8')
    await click('[data-provider="pty"]')
    expect(q('[data-port-fields]')).toBeNull()
    await click('[data-create]')
    expect(bridge.callsOf('vsp_create_pair')).toEqual([
      { command: { provider: 'pty', name: 'bench', port_a: 'COM7', port_b: 'COM8' } },
    ])
  })

  it.each([
    ['need privilege to do that', '操作需要管理员权限：请允许提权或以管理员身份运行后重试\nneed privilege to do that'],
    ['Missing PRIVILEGES', '操作需要管理员权限：请允许提权或以管理员身份运行后重试\nMissing PRIVILEGES'],
    ['需要管理员权限: x', '操作需要管理员权限：请允许提权或以管理员身份运行后重试\n需要管理员权限: x'],
    ['两个串口号要么都填,要么都留空', '两个串口号要么都填,要么都留空'],
    ['解析失败: 端口对名称已存在: x', 'Not understood: A pair of this name already exists: x', 'en'],
    [
      '需要管理员权限: x',
      'Administrator privileges required: approve the UAC prompt or run as administrator\nAdministrator privileges required: x',
      'en',
    ],
  ])('shows the refusal %o in the dialog as %o and stays open', async (refusal, shown, locale = 'zh') => {
    useI18nStore().setLocale(locale)
    const wrapper = await openDialog()
    bridge.answers.vsp_create_pair = () => {
      throw refusal
    }
    await type('[data-pair-name]', 'x')
    await click('[data-create]')
    expect(q('[data-dialog-error]')?.textContent).toBe(shown)
    expect((q('[data-pair-name]') as HTMLInputElement).value).toBe('x')
    expect(wrapper.emitted('update:show')).toBeUndefined()
    expect(useAppErrorStore().message).toBe('')
  })

  it('cannot be closed or started twice while creating', async () => {
    let answer!: (record: unknown) => void
    bridge.answers.vsp_create_pair = () => new Promise((resolve) => (answer = resolve))
    const wrapper = await openDialog()
    await click('[data-create]')
    expect(q('[data-create]')?.textContent?.trim()).toBe('创建中…')
    expect((q('[data-cancel]') as HTMLButtonElement).disabled).toBe(true)
    await click('[data-dialog-close]')
    await click('[data-dialog-backdrop]')
    expect(wrapper.emitted('update:show')).toBeUndefined()
    answer(ptyPair('vsp0'))
    await flushPromises()
    expect(bridge.callsOf('vsp_create_pair')).toHaveLength(1)
    expect(wrapper.emitted('update:show')).toEqual([[false]])
  })
})

describe('the keyboard', () => {
  const key = (name: string, shiftKey = false) => {
    const event = new KeyboardEvent('keydown', { key: name, shiftKey, bubbles: true, cancelable: true })
    ;(document.activeElement as HTMLElement).dispatchEvent(event)
    return event
  }

  it('takes the focus, keeps Tab inside, creates on Enter and gives the focus back', async () => {
    await usePairsStore().refreshStatus()
    const opener = document.createElement('button')
    document.body.append(opener)
    opener.focus()
    const wrapper = mount(NewPairDialog, { props: { show: false }, attachTo: document.body })
    await wrapper.setProps({ show: true })
    await flushPromises()
    expect(document.activeElement).toBe(q('[data-pair-name]'))
    key('Tab')
    expect(document.activeElement).toBe(q('[data-cancel]'))
    key('Tab')
    expect(document.activeElement).toBe(q('[data-create]'))
    key('Tab')
    expect(document.activeElement).toBe(q('[data-dialog-close]'))
    key('Tab', true)
    expect(document.activeElement).toBe(q('[data-create]'))

    q('[data-pair-name]')!.focus()
    await type('[data-pair-name]', 'bench')
    expect(key('Enter').defaultPrevented).toBe(true)
    await flushPromises()
    expect(bridge.callsOf('vsp_create_pair')).toEqual([{ command: { provider: 'pty', name: 'bench', port_a: null, port_b: null } }])
    expect(wrapper.emitted('update:show')).toEqual([[false]])
    await wrapper.setProps({ show: false })
    expect(document.activeElement).toBe(opener)
  })

  it('closes on Escape, and creates nothing on Enter while the address is wrong', async () => {
    providers = [pty(true), { kind: 'rfc2217', available: true, detail: null }]
    const wrapper = await openDialog()
    await click('[data-provider="rfc2217"]')
    q('[data-remote-address]')!.focus()
    await type('[data-remote-address]', 'rfc2217://host')
    key('Enter')
    await flushPromises()
    expect(bridge.callsOf('vsp_create_pair')).toEqual([])
    key('Escape')
    expect(wrapper.emitted('update:show')).toEqual([[false]])
  })
})

describe('installing the driver', () => {
  it('shows the refusal in the dialog', async () => {
    providers = [com0com(false), pty(true)]
    bridge.answers.vsp_install_driver = () => {
      throw 'com0com 仅支持 Windows 平台'
    }
    await openDialog()
    await click('[data-driver-missing] button')
    expect(q('[data-dialog-error]')?.textContent).toBe('com0com 仅支持 Windows 平台')
  })

  it.each([
    ['succeeds', (answer: Pending) => answer.resolve([com0com(false), pty(true)])],
    ['fails', (answer: Pending) => answer.reject('com0com 仅支持 Windows 平台')],
  ])('an installation started before the dialog was reopened %s without touching the new opening', async (_, settle) => {
    providers = [com0com(false), pty(true)]
    const answers: Pending[] = []
    bridge.answers.vsp_install_driver = () => new Promise((resolve, reject) => answers.push({ resolve, reject }))
    const wrapper = await openDialog()
    await click('[data-driver-missing] button')
    await wrapper.setProps({ show: false })
    await wrapper.setProps({ show: true })
    await flushPromises()
    await click('[data-driver-missing] button')
    expect(answers).toHaveLength(2)

    settle(answers[0])
    await flushPromises()
    const button = q('[data-driver-missing] button') as HTMLButtonElement
    expect(button.disabled).toBe(true)
    expect(q('[data-driver-missing]')?.textContent).not.toContain('驱动安装完成 ✓')
    expect(q('[data-dialog-error]')).toBeNull()
    await click('[data-driver-missing] button')
    expect(answers).toHaveLength(2)

    answers[1].resolve([com0com(false), pty(true)])
    await flushPromises()
    expect(button.disabled).toBe(false)
    expect(q('[data-driver-missing]')?.textContent).toContain('驱动安装完成 ✓')
  })

  it('chooses com0com once the installed driver is reported available', async () => {
    providers = [com0com(false), pty(true)]
    bridge.answers.vsp_install_driver = () => [com0com(true), pty(true)]
    await openDialog()
    await click('[data-driver-missing] button')
    expect(q('[data-provider="com0com"]')?.getAttribute('aria-pressed')).toBe('true')
    expect(q('[data-port-fields]')).not.toBeNull()
    expect(bridge.callsOf('vsp_driver_health')).toHaveLength(1)
  })
})

describe('a remote port', () => {
  const rfc2217: ProviderStatus = { kind: 'rfc2217', available: true, detail: 'RFC 2217 / raw TCP' }
  const remotePair = {
    ...ptyPair('lab'),
    id: 'rfc2217-lab',
    provider: 'rfc2217',
    port_b: 'tcp://[::1]:4001',
  }

  beforeEach(() => {
    providers = [pty(true), rfc2217]
    bridge.answers.vsp_create_pair = () => remotePair
  })

  it('is offered as a card, never chosen by itself', async () => {
    await openDialog()
    expect(qAll('[data-provider]').map((card) => [card.dataset.provider, card.textContent?.trim()])).toEqual([
      ['pty', 'PTYUnix 伪终端对（Linux / macOS）'],
      ['rfc2217', 'RFC 2217网络上的串口：RFC 2217 或原始 TCP（如 ser2net）'],
      ['device', 'Device本机的串口，接在一个新链接后面，可监视和录制'],
    ])
    expect(q('[data-provider][aria-pressed="true"]')?.dataset.provider).toBe('pty')
    expect(q('[data-address-fields]')).toBeNull()
  })

  it('checks the address as it is typed and creates only with a good one', async () => {
    const wrapper = await openDialog()
    await click('[data-provider="rfc2217"]')
    expect(q('[data-port-fields]')).toBeNull()
    const create = () => q('[data-create]') as HTMLButtonElement
    expect([q('[data-address-problem]'), create().disabled]).toEqual([null, true])
    expect(q('[data-address-fields]')?.textContent).toContain('IPv6 地址放在方括号中')
    for (const [typed, problem] of [
      ['tcp', '地址须以 rfc2217:// 或 tcp:// 开头'],
      ['tcp://::1:4001', 'IPv6 地址须放在方括号中，如 tcp://[::1]:2000'],
      ['tcp://[::1]:99999', '端口 99999 无效：须为 1 到 65535 的整数'],
    ]) {
      await type('[data-remote-address]', typed)
      expect([q('[data-address-problem]')?.textContent?.trim(), create().disabled]).toEqual([problem, true])
    }
    await click('[data-create]')
    expect(bridge.callsOf('vsp_create_pair')).toEqual([])

    await type('[data-pair-name]', ' lab ')
    await type('[data-remote-address]', ' tcp://[::1]:4001 ')
    expect([q('[data-address-problem]'), create().disabled]).toEqual([null, false])
    await click('[data-create]')
    expect(bridge.callsOf('vsp_create_pair')).toEqual([
      { command: { provider: 'rfc2217', name: 'lab', port_a: null, port_b: 'tcp://[::1]:4001' } },
    ])
    expect(useUiStore().selectedPairId).toBe('rfc2217-lab')
    expect(wrapper.emitted('update:show')).toEqual([[false]])
  })

  it('shows the core refusing or not reaching the server as the core words it', async () => {
    const refusal = 'IO 错误: cannot connect to 127.0.0.1:1: Connection refused'
    bridge.answers.vsp_create_pair = () => {
      throw refusal
    }
    await openDialog()
    await click('[data-provider="rfc2217"]')
    await type('[data-remote-address]', 'rfc2217://127.0.0.1:1')
    await click('[data-create]')
    expect(q('[data-dialog-error]')?.textContent).toBe(refusal)
    expect((q('[data-remote-address]') as HTMLInputElement).value).toBe('rfc2217://127.0.0.1:1')
  })
})

describe('a device', () => {
  const BY_ID = '/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0'
  const ftdi = serialDevice('ttyUSB0', {
    by_id: [BY_ID],
    driver: 'ftdi_sio',
    manufacturer: 'FTDI',
    product: 'FT232R USB UART',
    serial_number: 'A50285BI',
    interface: 0,
  })
  const uno = serialDevice('ttyACM0', { driver: 'cdc_acm', product: 'Uno' })
  let ports: SerialDevice[]

  beforeEach(() => {
    ports = [serialDevice('ttyS0'), ftdi, uno]
    bridge.answers.vsp_devices = () => ports
    bridge.answers.vsp_create_pair = () => devicePair('gps', BY_ID)
  })

  const options = () => qAll('[role="option"]')
  const picked = () => qAll('[role="option"][aria-selected="true"]').map((option) => option.dataset.device)
  const path = () => (q('[data-device-path]') as HTMLInputElement).value
  const create = () => q('[data-create]') as HTMLButtonElement

  async function chooseDevice() {
    const wrapper = await openDialog()
    await click('[data-provider="device"]')
    return wrapper
  }

  it('lists the ports when chosen, picks one by its stable path, and creates with it', async () => {
    const wrapper = await chooseDevice()
    expect(bridge.callsOf('vsp_devices')).toEqual([{}])
    // What each port shows, piece by piece.
    const pieces = (option: HTMLElement) =>
      [...option.querySelectorAll('span')].filter((span) => !span.children.length).map((span) => span.textContent)
    expect(options().map(pieces)).toEqual([
      ['ttyS0', '/dev/ttyS0'],
      ['ttyUSB0', 'FTDI FT232R USB UART', '序列号 A50285BI', BY_ID],
      ['ttyACM0', 'Uno', '/dev/ttyACM0'],
    ])
    expect([picked(), path(), create().disabled]).toEqual([[], '', true])
    await click('[data-device="ttyUSB0"]')
    expect([picked(), path(), create().disabled]).toEqual([['ttyUSB0'], BY_ID, false])
    await type('[data-pair-name]', ' gps ')
    await click('[data-create]')
    expect(bridge.callsOf('vsp_create_pair')).toEqual([{ command: { provider: 'device', name: 'gps', address: BY_ID } }])
    expect(useUiStore().selectedPairId).toBe('device-gps')
    expect(wrapper.emitted('update:show')).toEqual([[false]])
  })

  it('takes a typed path, trimmed, which picks the port it names', async () => {
    await chooseDevice()
    await type('[data-device-path]', ' /dev/ttyACM0 ')
    expect(picked()).toEqual(['ttyACM0'])
    await type('[data-device-path]', '/dev/ttyUSB0')
    expect(picked()).toEqual(['ttyUSB0'])
    await type('[data-device-path]', ' /tmp/bench-device ')
    expect(picked()).toEqual([])
    await click('[data-create]')
    expect(bridge.callsOf('vsp_create_pair')).toEqual([
      { command: { provider: 'device', name: null, address: '/tmp/bench-device' } },
    ])
  })

  it('says so when the machine has no serial port, and looks again when asked', async () => {
    ports = []
    await chooseDevice()
    expect(q('[data-device-empty]')?.textContent).toBe('未找到串口。插入设备后点“重新扫描”，或在下面输入路径')
    expect(q('[data-device-list]')).toBeNull()
    ports = [uno]
    await click('[data-device-rescan]')
    expect(bridge.callsOf('vsp_devices')).toHaveLength(2)
    expect(options().map((option) => option.dataset.device)).toEqual(['ttyACM0'])
    expect(q('[data-device-empty]')).toBeNull()
  })

  it('says in the dialog why the ports could not be read, and lists them once they can', async () => {
    bridge.answers.vsp_devices = () => {
      throw "IO 错误: the serial ports' folder /sys/class/tty cannot be read: Permission denied (os error 13)"
    }
    await chooseDevice()
    expect(q('[data-device-failure]')?.textContent).toBe(
      "IO 错误: the serial ports' folder /sys/class/tty cannot be read: Permission denied (os error 13)",
    )
    expect(q('[data-device-picker]')?.textContent).not.toContain('正在查找串口…')
    bridge.answers.vsp_devices = () => ports
    await click('[data-device-rescan]')
    expect(q('[data-device-failure]')).toBeNull()
    expect(options()).toHaveLength(3)
  })

  it("shows the core's refusal in the dialog, in the interface's language", async () => {
    useI18nStore().setLocale('en')
    bridge.answers.vsp_create_pair = () => {
      throw '解析失败: 端口对名称已存在: gps'
    }
    await chooseDevice()
    expect(q('[data-device-rescan]')?.textContent?.trim()).toBe('Scan again')
    await type('[data-device-path]', BY_ID)
    await type('[data-pair-name]', 'gps')
    await click('[data-create]')
    expect(q('[data-dialog-error]')?.textContent).toBe('Not understood: A pair of this name already exists: gps')
    expect(path()).toBe(BY_ID)
  })

  it("uses the core's own entry for devices where its status gives one", async () => {
    providers = [pty(true), { kind: 'device', available: false, detail: 'no serial ports on this system' }]
    await openDialog()
    expect(qAll('[data-provider]').map((card) => card.dataset.provider)).toEqual(['pty', 'device'])
    const card = q('[data-provider="device"]') as HTMLButtonElement
    expect([card.disabled, card.textContent]).toEqual([true, expect.stringContaining('no serial ports on this system')])
    await click('[data-provider="device"]')
    expect(q('[data-device-fields]')).toBeNull()
  })

  describe('from the keyboard', () => {
    const key = (name: string) => {
      const event = new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true })
      ;(document.activeElement as HTMLElement).dispatchEvent(event)
      return event
    }
    const focusedPort = () => (document.activeElement as HTMLElement).dataset.device
    const tabStops = () => options().filter((option) => option.tabIndex === 0).map((option) => option.dataset.device)

    it('is one Tab stop whose arrows, Home and End move and pick, Enter and Space pick', async () => {
      await chooseDevice()
      expect(tabStops()).toEqual(['ttyS0'])
      options()[0].focus()
      for (const [name, wanted] of [
        ['ArrowDown', 'ttyUSB0'],
        ['ArrowDown', 'ttyACM0'],
        ['ArrowDown', 'ttyACM0'],
        ['Home', 'ttyS0'],
        ['ArrowUp', 'ttyS0'],
        ['End', 'ttyACM0'],
        ['ArrowUp', 'ttyUSB0'],
      ]) {
        expect(key(name).defaultPrevented, name).toBe(true)
        await flushPromises()
        expect([focusedPort(), picked(), tabStops()], name).toEqual([wanted, [wanted], [wanted]])
      }
      expect(path()).toBe(BY_ID)

      await type('[data-device-path]', '')
      expect(picked()).toEqual([])
      options()[2].focus()
      for (const name of ['Enter', ' ']) {
        await type('[data-device-path]', '')
        options()[2].focus()
        expect(key(name).defaultPrevented, name).toBe(true)
        await flushPromises()
        expect(picked(), name).toEqual(['ttyACM0'])
      }
      expect(bridge.callsOf('vsp_create_pair')).toEqual([])
    })

    it('creates on Enter in the path field once a path is there', async () => {
      const wrapper = await chooseDevice()
      q('[data-device-path]')!.focus()
      key('Enter')
      await flushPromises()
      expect(bridge.callsOf('vsp_create_pair')).toEqual([])
      await type('[data-device-path]', '/dev/ttyACM0')
      key('Enter')
      await flushPromises()
      expect(bridge.callsOf('vsp_create_pair')).toEqual([
        { command: { provider: 'device', name: null, address: '/dev/ttyACM0' } },
      ])
      expect(wrapper.emitted('update:show')).toEqual([[false]])
    })
  })
})
