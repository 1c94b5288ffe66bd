// Line icons on a 24-unit grid: the path data of each drawing.
export type IconName =
  | 'sun'
  | 'moon'
  | 'info'
  | 'exchange'
  | 'plus'
  | 'trash'
  | 'search'
  | 'tray'
  | 'warning'
  | 'close'
  | 'chevron'
  | 'pulse'
  | 'cards'
  | 'rows'

export const paths: Record<IconName, string[]> = {
  sun: [
    'M12 8a4 4 0 1 0 0 8a4 4 0 1 0 0-8z',
    'M12 2v2M12 20v2M4.93 4.93l1.41 1.41M17.66 17.66l1.41 1.41M2 12h2M20 12h2M4.93 19.07l1.41-1.41M17.66 6.34l1.41-1.41',
  ],
  moon: ['M20 14.5A8 8 0 0 1 9.5 4a8 8 0 1 0 10.5 10.5z'],
  info: ['M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18z', 'M12 11v5', 'M12 7.5v.01'],
  exchange: ['M4 8h14l-3.5-3.5', 'M20 16H6l3.5 3.5'],
  plus: ['M12 5v14M5 12h14'],
  trash: ['M4 7h16', 'M10 11v6M14 11v6', 'M6 7l1 12a2 2 0 0 0 2 2h6a2 2 0 0 0 2-2l1-12', 'M9 7V4h6v3'],
  search: ['M11 4a7 7 0 1 0 0 14a7 7 0 1 0 0-14z', 'M20 20l-4-4'],
  tray: ['M4 13h4l1.5 3h5l1.5-3h4', 'M4 13l2.5-7h11l2.5 7v6H4z'],
  warning: ['M12 3.5L2.5 20h19z', 'M12 10v4.5', 'M12 17.5v.01'],
  close: ['M6 6l12 12M18 6L6 18'],
  chevron: ['M6 9l6 6l6-6'],
  pulse: ['M3 12h4l3-7 4 14 3-7h4'],
  cards: ['M5 4h14a1 1 0 0 1 1 1v5a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V5a1 1 0 0 1 1-1z', 'M5 13h14a1 1 0 0 1 1 1v5a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1v-5a1 1 0 0 1 1-1z'],
  rows: ['M4 5h16M4 9.67h16M4 14.33h16M4 19h16'],
}
