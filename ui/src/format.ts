const K = 1024

// Halves go up, as people round by hand; toFixed alone would follow the
// binary value and round some halves down.
function fixed(value: number, decimals: number): string {
  const scale = 10 ** decimals
  return (Math.floor(value * scale + 0.5) / scale).toFixed(decimals)
}

// A byte total as people read it: 1023 B, 1.0 KB, 1.5 MB, 1.00 GB.
export function formatBytes(bytes: number): string {
  if (bytes < K) return `${bytes} B`
  if (bytes < K ** 2) return `${fixed(bytes / K, 1)} KB`
  if (bytes < K ** 3) return `${fixed(bytes / K ** 2, 1)} MB`
  return `${fixed(bytes / K ** 3, 2)} GB`
}
