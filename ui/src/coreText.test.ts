import { describe, expect, it } from 'vitest'
import { coreText, englishCoreText } from './coreText'

describe('englishCoreText', () => {
  it.each([
    ['端口对不存在: pty-vsp0', 'No such pair: pty-vsp0'],
    ['解析失败: 非法端口对名称: a/b', 'Not understood: Not a valid pair name: a/b'],
    ['解析失败: 端口对名称含有控制字符: a\\nb', 'Not understood: The pair name holds a control character: a\\nb'],
    ['解析失败: 端口对名称已存在: modem', 'Not understood: A pair of this name already exists: modem'],
    ['解析失败: 两个串口号要么都填,要么都留空', 'Not understood: Give both port numbers or neither'],
    // The system's own words stay as they came.
    ['IO 错误: Too many open files (os error 24)', 'I/O error: Too many open files (os error 24)'],
    [
      'IO 错误: link folder /home/u/.movri/vsp refused: it is a symbolic link',
      'I/O error: link folder /home/u/.movri/vsp refused: it is a symbolic link',
    ],
    [
      'IO 错误: 无法连接 rfc2217://127.0.0.1:7000: 服务器拒绝了连接',
      'I/O error: Cannot connect to rfc2217://127.0.0.1:7000: The server refused the connection',
    ],
    [
      'IO 错误: 无法连接 tcp://[::1]:7000: Connection reset by peer (os error 104)',
      'I/O error: Cannot connect to tcp://[::1]:7000: Connection reset by peer (os error 104)',
    ],
    ['服务器拒绝了连接', 'The server refused the connection'],
    ['服务器关闭了连接', 'The server closed the connection'],
    ['5 秒内没有连上服务器', 'No connection to the server within 5 s'],
    ['解析失败: 远程地址缺少端口号: tcp://host', 'Not understood: The port is missing: tcp://host'],
    ['sha256 校验失败: 期望 aa, 实得 bb', 'SHA-256 check failed: expected aa, got bb'],
    ['打开目录失败: no file manager', 'Could not open the folder: no file manager'],
    ['the traffic monitor of pty-x is off', 'the traffic monitor of pty-x is off'],
    ['服务器拒绝了连接 (again)', '服务器拒绝了连接 (again)'],
    ['', ''],
  ])('%s', (core, english) => {
    expect(englishCoreText(core)).toBe(english)
  })

  it('leaves the text as it is in Chinese', () => {
    expect(coreText('zh', '端口对不存在: pty-vsp0')).toBe('端口对不存在: pty-vsp0')
    expect(coreText('en', '端口对不存在: pty-vsp0')).toBe('No such pair: pty-vsp0')
  })
})
