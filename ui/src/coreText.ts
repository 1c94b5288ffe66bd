// The core words its failures and states in Chinese, and they stay so on the
// wire. The English interface shows them in English where it knows them:
// each row below is a core text, with {holes} for the parts that vary, and
// its English. A hole named {more} holds a text of its own, which is looked
// up again (an error's kind, then what failed, then why); any other hole,
// and any text no row knows (the system's own words, a path, an address),
// is kept as it came.

const ROWS: [core: string, english: string][] = [
  // The kinds of error, in front of what failed.
  ['IO 错误: {more}', 'I/O error: {more}'],
  ['需要管理员权限: {more}', 'Administrator privileges required: {more}'],
  ['端口对不存在: {id}', 'No such pair: {id}'],
  ['provider 不可用: {more}', 'Provider unavailable: {more}'],
  ['解析失败: {more}', 'Not understood: {more}'],
  ['命令执行失败: {more}', 'Command failed: {more}'],
  // Creating and removing pairs.
  ['非法端口对名称: {name}', 'Not a valid pair name: {name}'],
  ['端口对名称含有控制字符: {name}', 'The pair name holds a control character: {name}'],
  ['端口对名称已存在: {name}', 'A pair of this name already exists: {name}'],
  ['端口对名称已被另一个进程使用: {name} ({holder})', 'Another program holds a pair of this name: {name} ({holder})'],
  ['两个串口号要么都填,要么都留空', 'Give both port numbers or neither'],
  ['远程端口对的本地端由程序创建,port_a 须留空', "A remote pair's local side is made by the program: leave port_a empty"],
  ['远程端口对须在 port_b 填写远程地址', 'A remote pair needs the remote address in port_b'],
  ['未知应用范围: {scope}', 'Unknown scope: {scope}'],
  ['不是 com0com 端口对: {id}', 'Not a com0com pair: {id}'],
  ['com0com 仅支持 Windows 平台', 'com0com is supported on Windows only'],
  // Remote addresses.
  ['远程地址不能为空', 'The remote address is empty'],
  ['远程地址须以 rfc2217:// 或 tcp:// 开头: {address}', 'The address must begin with rfc2217:// or tcp://: {address}'],
  ['远程地址前后不能有空白: {address}', 'The address may not begin or end with a blank: {address}'],
  ['远程地址不能带路径(/ 及其后的部分): {address}', 'The address may not have a path (/ and what follows): {address}'],
  ['远程地址不能带查询部分(? 及其后的部分): {address}', 'The address may not have a query (? and what follows): {address}'],
  ['远程地址不能带片段(# 及其后的部分): {address}', 'The address may not have a fragment (# and what follows): {address}'],
  ['IPv6 主机缺少右方括号: {address}', 'The closing bracket ] is missing: {address}'],
  ['方括号内不是 IPv6 地址: {address}', 'The brackets hold no IPv6 address: {address}'],
  ['远程地址缺少端口号: {address}', 'The port is missing: {address}'],
  ['IPv6 主机须写在方括号内: {address}', 'Put an IPv6 host in brackets: {address}'],
  ['远程地址缺少主机名: {address}', 'The host name is missing: {address}'],
  ['主机名含有不允许的字符: {address}', 'The host name has characters that are not allowed: {address}'],
  ['端口号须是 1 到 65535 之间的整数: {address}', 'The port must be a whole number from 1 to 65535: {address}'],
  // Remote connections: why one failed or was lost.
  ['无法连接 {address}: {more}', 'Cannot connect to {address}: {more}'],
  ['服务器拒绝了连接', 'The server refused the connection'],
  ['找不到这台主机', 'This host cannot be found'],
  ['网络不通,到不了服务器', 'The network does not reach the server'],
  ['服务器关闭了连接', 'The server closed the connection'],
  ['服务器断开了连接', 'The server broke off the connection'],
  ['连接超时', 'The connection timed out'],
  ['连接已取消', 'The connection was cancelled'],
  ['服务器没有应答 RFC 2217 协商', 'The server did not answer the RFC 2217 negotiation'],
  ['5 秒内没有连上服务器', 'No connection to the server within 5 s'],
  ['服务器不支持 RFC 2217 (COM-PORT-OPTION)', 'The server does not support RFC 2217 (COM-PORT-OPTION)'],
  ['5 秒内没有查到 {host} 的地址(名称服务器没有应答)', 'No address for {host} within 5 s (the name server did not answer)'],
  ['服务器接受连接后立即关闭了它', 'The server closed the connection right after accepting it'],
  ['服务器 {seconds} 秒没有回应,连接已断开', 'The server did not respond for {seconds} s: the connection was dropped'],
  ['服务器 {seconds} 秒没有读取发给它的数据', 'The server read nothing sent to it for {seconds} s'],
  // The providers as the core describes them.
  ['openpty 伪终端(进程内转发,随进程退出消失)', 'openpty pseudo-terminals (bridged in this process, gone when it ends)'],
  [
    '远程串口: 本地链接经 RFC 2217 或 TCP 连到网络上的串口服务器(断线自动重连,随进程退出消失)',
    'Remote serial ports: a local link joined over RFC 2217 or TCP to a serial port server on the network (reconnects by itself, gone when the process ends)',
  ],
  // Updates.
  ['升级检查任务失败', 'The update check failed'],
  ['下载任务失败: {more}', 'The download failed: {more}'],
  ['一键更新目前仅 Windows 免安装版;macOS 请下载包解压覆盖旧 .app,Linux 双击 .deb 安装', 'One-click update is for the portable Windows build only; on macOS unzip the package over the old .app, on Linux install the .deb'],
  ['打开目录失败: {more}', 'Could not open the folder: {more}'],
  ['非法链接: {url}', 'Not a web address: {url}'],
  ['打开链接失败: {more}', 'Could not open the link: {more}'],
  ['校验值格式非法,拒绝下载', 'The checksum is malformed; nothing was downloaded'],
  ['打开失败: {more}', 'Could not open: {more}'],
  ['读取失败: {more}', 'Could not read: {more}'],
  ['下载失败: {more}', 'Download failed: {more}'],
  ['下载中断: {more}', 'Download interrupted: {more}'],
  ['写盘失败: {more}', 'Could not write to disk: {more}'],
  ['半成品读取失败: {more}', 'Could not read the partial download: {more}'],
  ['创建半成品失败: {more}', 'Could not create the partial download: {more}'],
  ['半成品校验失败,请重新下载', 'The partial download does not check out; download again'],
  ['非法下载地址: {url}', 'Not a download address: {url}'],
  ['sha256 校验失败: 期望 {expected}, 实得 {actual}', 'SHA-256 check failed: expected {expected}, got {actual}'],
  ['落名失败: {more}', 'Could not give the download its name: {more}'],
  ['创建目录失败: {more}', 'Could not create the folder: {more}'],
  ['缓存目录不可用: {more}', 'The cache folder cannot be used: {more}'],
  ['清单名非法(频道或产品不符合词表)', 'The release list name is not valid (channel or product)'],
  ['服务端 code={code}', 'The server answered code={code}'],
  ['非法频道: {channel}', 'Not a valid channel: {channel}'],
  ['非法产品名: {product}', 'Not a valid product name: {product}'],
  ['网络失败: {more}', 'Network failure: {more}'],
  ['manifest 解析失败: {more}', 'The release list cannot be read: {more}'],
]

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
