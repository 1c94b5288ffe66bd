// The core words its failures and states in Chinese, and they stay so on the
// wire. The English interface shows them in English where it knows them:
// each row of the table is a core text, with {holes} for the parts that
// vary, and its English. A hole named {more} holds a text of its own, which
// is looked up again (an error's kind, then what failed, then why); any
// other hole, and any text no row knows (the system's own words, a path, an
// address), is kept as it came. The table is coreTexts.json, which
// movri-vsp-ctl compiles in as well, so that the tool says what the window
// says; its groups are tried in order, the first row that fits wins.

import table from './coreTexts.json'

const ROWS: [core: string, english: string][] = table.flatMap((group) => group.rows as [string, string][])

interface Row {
  pattern: RegExp
  holes: string[]
  english: string
}

const escaped = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')

// A hole matches as little as it can, so "无法连接 {address}: {more}" splits
// at the first ": " after the address; the last hole takes the rest.
function compile([core, english]: [string, string]): Row {
  const holes: string[] = []
  const source = core
    .split(/\{(\w+)\}/)
    .map((piece, at) => {
      if (at % 2 === 0) return escaped(piece)
      holes.push(piece)
      return '([\\s\\S]*?)'
    })
    .join('')
  return { pattern: new RegExp(`^${source}$`), holes, english }
}

const rows = ROWS.map(compile)

export function englishCoreText(text: string): string {
  for (const row of rows) {
    const found = row.pattern.exec(text)
    if (!found) continue
    let english = row.english
    row.holes.forEach((hole, at) => {
      const part = found[at + 1]
      english = english.replace(`{${hole}}`, () => (hole === 'more' ? englishCoreText(part) : part))
    })
    return english
  }
  return text
}

// The text as the interface in `locale` shows it.
export function coreText(locale: string, text: string): string {
  return locale === 'en' ? englishCoreText(text) : text
}
