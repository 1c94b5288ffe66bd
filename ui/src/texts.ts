// Every text the interface shows, in both languages. Keys are dotted by
// screen area; "{name}" marks a placeholder that `t` fills in.

export type Locale = 'zh' | 'en'

export interface TextRow {
  zh: string
  en: string
}

export const texts: Record<string, TextRow> = {
  'app.title': { zh: "Virtual Serial Port", en: "Virtual Serial Port" },
  'app.subtitle': { zh: "虚拟串口管理", en: "Virtual Serial Port Manager" },

  'header.pairs': { zh: "{n} 端口对", en: "{n} pairs" },
  'header.toLight': { zh: "切换到浅色", en: "Switch to light" },
  'header.toDark': { zh: "切换到深色", en: "Switch to dark" },
  'header.toEn': { zh: "English", en: "中文" },
  'header.appInfo': { zh: "应用信息", en: "Application information" },

  'bar.com0comOk': { zh: "com0com 已安装", en: "com0com installed" },
  'bar.com0comNo': { zh: "com0com 未安装", en: "com0com not installed" },
  'bar.ptyOk': { zh: "PTY 可用", en: "PTY available" },
  'bar.ptyNo': { zh: "PTY 不可用", en: "PTY unavailable" },
  'bar.pairs': { zh: "{n} 对", en: "{n} pairs" },

  'sidebar.pairs': { zh: "端口对", en: "Port Pairs" },
  'sidebar.new': { zh: "新建端口对", en: "New Pair" },
  'sidebar.filterPh': { zh: "搜索名称、端口、备注", en: "Search name, port, note" },

  'filter.all': { zh: "全部", en: "All" },

  'pair.active': { zh: "活动", en: "Active" },
  'pair.inactive': { zh: "空闲", en: "Idle" },

  'sidebar.delete': { zh: "删除", en: "Delete" },
  'sidebar.empty': { zh: "暂无端口对，点击\"新建端口对\"创建", en: "No pairs. Click \"New Pair\" to create one" },
  'sidebar.noMatch': { zh: "没有匹配的端口对", en: "No matching pairs" },

  'pair.empty': { zh: "未选择端口对", en: "No pair selected" },
  'pair.emptyHint': { zh: "在左侧选择一个端口对查看详情", en: "Select a pair on the left to view details" },
  'pair.delete': { zh: "删除端口对", en: "Delete Pair" },
  'pair.deleteConfirm': { zh: "确认删除？", en: "Confirm delete?" },
  'pair.endpoints': { zh: "端点", en: "Endpoints" },
  'pair.portA': { zh: "端口 A", en: "Port A" },
  'pair.portB': { zh: "端口 B", en: "Port B" },
  'pair.copy': { zh: "点击复制", en: "Click to copy" },
  'pair.copied': { zh: "已复制 ✓", en: "Copied ✓" },
  'pair.traffic': { zh: "实时流量", en: "Live Traffic" },
  'pair.flowing': { zh: "数据流动", en: "Flowing" },
  'pair.aToB': { zh: "A → B", en: "A → B" },
  'pair.bToA': { zh: "B → A", en: "B → A" },
  'pair.note': { zh: "备注", en: "Note" },
  'pair.notePh': { zh: "例如：PLC 调试通道", en: "e.g. PLC debug channel" },

  'mon.title': { zh: "流量监视", en: "Traffic Monitor" },
  'mon.start': { zh: "开始监视", en: "Start monitoring" },
  'mon.stop': { zh: "停止监视", en: "Stop monitoring" },
  'mon.offHint': { zh: "开启后，这里逐字节显示两个方向经过的数据（十六进制与 ASCII），可暂停、清空、复制和保存", en: "When on, every byte this pair carries shows here both ways (hex and ASCII), to pause, clear, copy and save" },
  'mon.waiting': { zh: "等待数据…", en: "Waiting for data…" },
  'mon.pause': { zh: "暂停", en: "Pause" },
  'mon.resume': { zh: "继续", en: "Resume" },
  'mon.paused': { zh: "已暂停显示，后台仍在记录", en: "Paused here; still recording" },
  'mon.clear': { zh: "清空", en: "Clear" },
  'mon.viewHex': { zh: "十六进制", en: "Hex" },
  'mon.viewText': { zh: "文本", en: "Text" },
  'mon.timeClock': { zh: "时刻", en: "Clock" },
  'mon.timeDelta': { zh: "间隔", en: "Interval" },
  'mon.timeClockHint': { zh: "显示每块数据到达的时刻", en: "Show when each chunk arrived" },
  'mon.timeDeltaHint': { zh: "显示距上一块数据的时间", en: "Show the time since the previous chunk" },
  'mon.copy': { zh: "复制所选", en: "Copy selection" },
  'mon.copied': { zh: "已复制 ✓", en: "Copied ✓" },
  'mon.selectHint': { zh: "点击选择行，Shift+点击选择范围", en: "Click a row to select it, Shift+click for a range" },
  'mon.saveText': { zh: "保存文本", en: "Save text" },
  'mon.saveRaw': { zh: "保存原始字节", en: "Save raw" },
  'mon.saved': { zh: "已保存：{p}", en: "Saved: {p}" },
  'mon.reveal': { zh: "在文件夹中显示", en: "Show in folder" },
  'mon.startAgain': { zh: "重新开始（清空列表）", en: "Start again (clears the list)" },
  'mon.stopped': { zh: "已停止：以上各行保留到清空或重新开始", en: "Stopped: these rows stay until Clear or the next start" },
  'mon.saveStopped': { zh: "停止监视时记录已释放，无法再保存：请复制所选行，或在停止前保存", en: "Stopping released the recording, so it can no longer be saved: copy the rows, or save before stopping" },
  'mon.copiedRows': { zh: "已复制 {n} 行", en: "Copied {n} rows" },
  'mon.filesIn': { zh: "文件在：{p}", en: "The files are in {p}" },
  'mon.gap': { zh: "… 丢失 {n} 字节（监视缓冲区已满）…", en: "… {n} bytes lost (the monitor's buffer was full) …" },
  'mon.rows': { zh: "{n} 行", en: "{n} rows" },
  'mon.dropped': { zh: "缓冲区已丢弃 {n}", en: "{n} dropped from the buffer" },

  'dlg.title': { zh: "新建端口对", en: "New Port Pair" },
  'dlg.provider': { zh: "提供程序", en: "Provider" },
  'dlg.ptyDesc': { zh: "Unix 伪终端对（Linux / macOS）", en: "Unix pseudo-terminal pairs (Linux / macOS)" },
  'dlg.com0comDesc': { zh: "Windows 内核级虚拟串口对（需安装驱动）", en: "Windows kernel-mode virtual COM pairs (driver required)" },
  'dlg.unavailable': { zh: "不可用", en: "Unavailable" },
  'dlg.com0comMissing': { zh: "未检测到 com0com 驱动。可直接安装内置的官方签名版（GPLv2，原样捆绑），安装过程需管理员权限", en: "com0com driver not detected. You can install the bundled, officially signed build (GPLv2, unmodified); administrator privileges are required" },
  'dlg.installDriver': { zh: "安装内置驱动", en: "Install bundled driver" },
  'dlg.installing': { zh: "安装中…", en: "Installing…" },
  'dlg.installOk': { zh: "驱动安装完成 ✓", en: "Driver installed ✓" },
  'dlg.secureBootNote': { zh: "注意：若系统开启 Secure Boot，该驱动会被拦截（代码 52）；届时主界面顶部会出现一键修复（Windows Update 签名驱动）", en: "Note: with Secure Boot enabled this driver gets blocked (code 52); a one-click fix (Windows Update signed driver) will appear at the top of the main window" },
  'dlg.name': { zh: "名称（可选）", en: "Name (optional)" },
  'dlg.namePh': { zh: "留空自动命名", en: "Leave empty for auto naming" },
  'dlg.portNames': { zh: "串口号（可选）", en: "Port numbers (optional)" },
  'dlg.portNamesHint': { zh: "留空则不分配 COM 号（设备名为 CNCAx/CNCBx）；两端要么都填要么都留空，被占用的号会创建失败", en: "Leave empty to skip COM assignment (device names CNCAx/CNCBx); fill both or neither, in-use numbers will fail" },
  'dlg.cancel': { zh: "取消", en: "Cancel" },
  'common.closeDialog': { zh: "关闭对话框", en: "Close dialog" },
  'dlg.create': { zh: "创建", en: "Create" },
  'dlg.creating': { zh: "创建中…", en: "Creating…" },
  'dlg.privilegeHint': { zh: "操作需要管理员权限：请允许提权或以管理员身份运行后重试", en: "Administrator privileges required: approve the UAC prompt or run as administrator" },

  'health.blocked': { zh: "com0com 驱动签名被 Secure Boot 拦截（代码 52），虚拟串口不可用", en: "com0com driver signature blocked by Secure Boot (code 52); virtual ports unusable" },
  'health.fix': { zh: "安装微软签名驱动", en: "Install Microsoft-signed driver" },
  'health.fixing': { zh: "正在从 Windows Update 下载安装（可能几分钟）…", en: "Downloading & installing via Windows Update (may take minutes)…" },
  'health.stillBlocked': { zh: "驱动安装完成但仍被拦截，请重启电脑后再试", en: "Driver installed but still blocked; please reboot and retry" },
  'health.notFound': { zh: "Windows Update 中未找到签名驱动：请先在系统设置里检查更新，或在 BIOS 关闭 Secure Boot 后使用内置驱动", en: "Signed driver not found in Windows Update: check for updates in Settings first, or disable Secure Boot in BIOS and use the bundled driver" },

  'params.title': { zh: "驱动参数", en: "Driver Parameters" },
  'params.scope_both': { zh: "两端", en: "Both" },
  'params.scope_a': { zh: "仅 A 端", en: "A only" },
  'params.scope_b': { zh: "仅 B 端", en: "B only" },
  'params.emuBR': { zh: "波特率仿真", en: "Baud rate emulation" },
  'params.emuOverrun': { zh: "缓冲溢出仿真", en: "Buffer overrun emulation" },
  'params.exclusive': { zh: "独占模式", en: "Exclusive mode" },
  'params.plugIn': { zh: "插入模式", en: "Plug-in mode" },
  'params.hidden': { zh: "隐藏端口", en: "Hidden mode" },
  'params.allDataBits': { zh: "全数据位", en: "All data bits" },
  'params.noise': { zh: "噪声概率 (0~1)", en: "Noise probability (0~1)" },
  'params.rtto': { zh: "附加读总超时 (ms)", en: "Extra total timeout (ms)" },
  'params.rito': { zh: "附加读间隔超时 (ms)", en: "Extra interval timeout (ms)" },
  'params.apply': { zh: "应用（需管理员授权）", en: "Apply (admin)" },
  'params.applying': { zh: "应用中…", en: "Applying…" },
  'params.applied': { zh: "已应用 ✓", en: "Applied ✓" },
  'params.invalid': { zh: "参数值无效：噪声概率 0~1，超时为非负整数", en: "Invalid values: noise 0~1, timeouts are non-negative integers" },

  'upd.hint': { zh: "可检查 QUENLAX 上的新版本", en: "Check QUENLAX for new releases" },
  'upd.lastCheck': { zh: "上次检查 {t},可再次检查", en: "Last checked {t}; check again any time" },
  'upd.check': { zh: "检查更新", en: "Check for updates" },
  'upd.checking': { zh: "正在检查…", en: "Checking…" },
  'upd.latest': { zh: "已是最新版本", en: "Up to date" },
  'upd.none': { zh: "暂无可用发布", en: "No release published" },
  'upd.found': { zh: "发现新版本 {v}", en: "New version {v}" },
  'upd.download': { zh: "下载更新包", en: "Download" },
  'upd.downloading': { zh: "下载中 {p}%", en: "Downloading {p}%" },
  'upd.verified': { zh: "下载完成 · 校验通过", en: "Downloaded · verified" },
  'upd.reveal': { zh: "在文件夹中显示", en: "Show in folder" },
  'upd.installHint': { zh: "关闭本应用后,用新包替换旧版本(Windows 换 exe;macOS 解压覆盖 .app;Linux 运行 .deb 安装)", en: "Quit this app and replace it with the downloaded package (Windows: swap the exe; macOS: unzip over the old .app; Linux: install the .deb)" },
  'upd.page': { zh: "打开下载页", en: "Open download page" },
  'upd.retry': { zh: "重试", en: "Retry" },
  'upd.apply': { zh: "立即更新并重启", en: "Update & restart" },
  'upd.applyHint': { zh: "应用将自动替换新版并重启(免安装版)", en: "The app replaces itself with the new build and restarts (portable)" },
  'upd.latestToast': { zh: "已是最新版本 {v}", en: "You're on the latest version {v}" },
  'upd.foundToast': { zh: "发现新版本 {v},可从菜单更新", en: "New version {v} - update from the info menu" },
  'upd.noChecksum': { zh: "该发布缺少校验值,请从下载页获取", en: "This release has no checksum; use the download page" },

  // Each side's line settings and pacing, in the pair's details and cards.
  'line.title': { zh: "线路设置", en: "Line Settings" },
  'line.sideA': { zh: "A 端", en: "Side A" },
  'line.sideB': { zh: "B 端", en: "Side B" },
  'line.baud': { zh: "波特率", en: "Baud rate" },
  'line.baudInOut': { zh: "入 {i} / 出 {o}", en: "in {i} / out {o}" },
  'line.dataBits': { zh: "数据位", en: "Data bits" },
  'line.parity': { zh: "校验", en: "Parity" },
  'line.stopBits': { zh: "停止位", en: "Stop bits" },
  'line.flow': { zh: "流控", en: "Flow control" },
  'line.flowNone': { zh: "无", en: "none" },
  'line.parityNone': { zh: "无", en: "none" },
  'line.parityOdd': { zh: "奇校验", en: "odd" },
  'line.parityEven': { zh: "偶校验", en: "even" },
  'line.parityMark': { zh: "标记", en: "mark" },
  'line.paritySpace': { zh: "空格", en: "space" },
  'line.notReported': { zh: "未报告", en: "not reported" },
  'line.unreadable': { zh: "无法读取", en: "unreadable" },
  'line.mismatch': { zh: "两端设置不一致", en: "The two sides' settings differ" },
  'line.mismatchBaud': { zh: "A {a} ≠ B {b}", en: "A {a} ≠ B {b}" },
  'line.mismatchDataBits': { zh: "数据位 A {a} ≠ B {b}", en: "Data bits A {a} ≠ B {b}" },
  'line.mismatchParity': { zh: "校验 A {a} ≠ B {b}", en: "Parity A {a} ≠ B {b}" },
  'line.mismatchStopBits': { zh: "停止位 A {a} ≠ B {b}", en: "Stop bits A {a} ≠ B {b}" },
  'line.mismatchFlow': { zh: "流控 A {a} ≠ B {b}", en: "Flow control A {a} ≠ B {b}" },
  'line.pacing': { zh: "按波特率限速", en: "Baud pacing" },
  'line.pacingHint': { zh: "开启后，每个方向都不会快于发送端的波特率在真实线路上的速度（{rates}），时序问题在桌面上就能重现", en: "Each direction is delivered no faster than the sending side's baud rate would carry it on a wire ({rates}), so timing bugs show on the desk" },
  'line.pacingRate': { zh: "{side} 端 {baud} 波特 {frame} 约每秒 {bytes} 字节", en: "{side} at {baud} baud {frame}: {bytes} bytes a second" },
  'line.pacingRateSeparator': { zh: "；", en: "; " },
  'line.notReportedHint': { zh: "伪终端不保存数据位和校验位，系统因此无从报告", en: "A pseudo-terminal does not keep data bits and parity, so the system cannot report them" },

  // Remote ports: the provider in the new-pair dialog, the connection's state.
  'remote.desc': { zh: "网络上的串口：RFC 2217 或原始 TCP（如 ser2net）", en: "A serial port served over the network: RFC 2217 or raw TCP (e.g. ser2net)" },
  'remote.address': { zh: "远程地址", en: "Remote address" },
  'remote.addressHint': { zh: "rfc2217://主机:端口 或 tcp://主机:端口，IPv6 地址放在方括号中", en: "rfc2217://host:port or tcp://host:port, an IPv6 address in brackets" },
  'remote.addrScheme': { zh: "地址须以 rfc2217:// 或 tcp:// 开头", en: "The address must begin with rfc2217:// or tcp://" },
  'remote.addrHost': { zh: "缺少主机名或 IP 地址", en: "The host name or IP address is missing" },
  'remote.addrHostChars': { zh: "主机名 {h} 含有无效字符", en: "The host name {h} has characters that are not allowed" },
  'remote.addrIpv6': { zh: "IPv6 地址须放在方括号中，如 tcp://[::1]:2000", en: "Put an IPv6 address in brackets, e.g. tcp://[::1]:2000" },
  'remote.addrClose': { zh: "缺少右方括号 ]", en: "The closing bracket ] is missing" },
  'remote.addrBracket': { zh: "方括号中的 {h} 不是 IPv6 地址", en: "{h} in the brackets is not an IPv6 address" },
  'remote.addrPort': { zh: "缺少端口号，如 :2000", en: "The port is missing, e.g. :2000" },
  'remote.addrPortRange': { zh: "端口 {p} 无效：须为 1 到 65535 的整数", en: "Port {p} is not valid: use a whole number from 1 to 65535" },
  'remote.title': { zh: "远程端口", en: "Remote Port" },
  'remote.state': { zh: "状态", en: "State" },
  'remote.connected': { zh: "已连接", en: "connected" },
  'remote.reconnecting': { zh: "重连中", en: "reconnecting" },
  'remote.retryIn': { zh: "{s} 秒后重试", en: "next try in {s} s" },
  'remote.retrying': { zh: "正在重试…", en: "trying now…" },
  'remote.discarded': { zh: "断开期间丢弃", en: "Discarded while disconnected" },
}

export type TextValues = Record<string, unknown>

// The text of `key` in `locale`, the key itself when the table lacks it.
// Only the first "{name}" of each given value is filled; the rest stay, so a
// wrong placeholder shows up on screen instead of silently vanishing.
export function t(locale: Locale | string, key: string, values?: TextValues): string {
  // Own keys only: "toString" and the like are not texts.
  if (!Object.hasOwn(texts, key)) return key
  const row = texts[key]
  let text = locale === 'en' ? row.en : row.zh
  if (values) {
    for (const [name, value] of Object.entries(values)) {
      // A function replacement keeps "$&" and friends in the value literal.
      text = text.replace(`{${name}}`, () => String(value))
    }
  }
  return text
}
