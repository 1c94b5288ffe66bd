// The one way the page reaches the native side. The window shell injects
// window.__MOVRI_VSP__ before any page script runs; every screen goes through
// this module instead of touching that object.

export interface BridgeEvent<T> {
  event: string
  payload: T
}

export type Unlisten = () => void

export interface NativeBridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>
  listen(event: string, handler: (event: BridgeEvent<unknown>) => void): Promise<Unlisten>
  version(): Promise<string>
  close(): Promise<void>
}

declare global {
  interface Window {
    __MOVRI_VSP__?: NativeBridge
  }
}

function native(): NativeBridge {
  const bridge = window.__MOVRI_VSP__
  if (!bridge) throw new Error('the native bridge is not available')
  return bridge
}

// A missing bridge, or one that throws instead of rejecting, fails the call
// the same way a refused command does: callers only ever see a rejection.
function call<T>(use: (bridge: NativeBridge) => Promise<T>): Promise<T> {
  try {
    return use(native())
  } catch (error) {
    return Promise.reject(error)
  }
}

// Resolves with the command's result; rejects with its error text.
export function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return call((bridge) => bridge.invoke(cmd, args) as Promise<T>)
}

export function listen<T>(event: string, handler: (event: BridgeEvent<T>) => void): Promise<Unlisten> {
  return call((bridge) => bridge.listen(event, handler as (event: BridgeEvent<unknown>) => void))
}

export function appVersion(): Promise<string> {
  return call((bridge) => bridge.version())
}

export function closeWindow(): Promise<void> {
  return call((bridge) => bridge.close())
}
