// Writes text to the system clipboard; rejects when the web view offers none.
export function copyText(text: string): Promise<void> {
  const clipboard = navigator.clipboard
  if (!clipboard?.writeText) return Promise.reject(new Error('clipboard unavailable'))
  return clipboard.writeText(text)
}
