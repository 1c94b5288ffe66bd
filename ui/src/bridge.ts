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

// Resolves with the command's result; rejects with its error text.
export function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return native().invoke(cmd, args) as Promise<T>
  } catch (error) {
    return Promise.reject(error)
  }
}

export function listen<T>(event: string, handler: (event: BridgeEvent<T>) => void): Promise<Unlisten> {
  try {
    return native().listen(event, handler as (event: BridgeEvent<unknown>) => void)
  } catch (error) {
    return Promise.reject(error)
  }
}

export function appVersion(): Promise<string> {
  try {
    return native().version()
  } catch (error) {
    return Promise.reject(error)
  }
}

export function closeWindow(): Promise<void> {
  try {
    return native().close()
  } catch (error) {
    return Promise.reject(error)
  }
}
