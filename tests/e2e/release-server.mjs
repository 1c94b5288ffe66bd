// A release server on loopback for the update panel's end-to-end test: it
// publishes the manifest the test chooses and streams the package slowly
// enough that the window shows the download under way.
//
//   const server = await startReleaseServer(port)
//   server.publish({ version: '0.2.0', sha256: server.packageSha256 })
//   server.answerNoRelease()
//   await server.close()

import crypto from 'node:crypto'
import http from 'node:http'
import { setTimeout as sleep } from 'node:timers/promises'

const MANIFEST_PATH = '/upgrade/movri-vsp-stable.json'
const CHUNK = 64 * 1024

export async function startReleaseServer(port, { chunks = 24, pauseMs = 120 } = {}) {
  // Random content: a digest that matches can only come from the whole file.
  const packageBytes = crypto.randomBytes(chunks * CHUNK)
  const packageSha256 = crypto.createHash('sha256').update(packageBytes).digest('hex')
  const base = `http://127.0.0.1:${port}`
  const requests = []
  let manifest = { status: 404, body: { code: 1002 } }

  const server = http.createServer(async (request, response) => {
    requests.push({ method: request.method, url: request.url, headers: request.headers })
    if (request.url === MANIFEST_PATH) {
      response.writeHead(manifest.status, { 'Content-Type': 'application/json' })
      response.end(JSON.stringify(manifest.body))
      return
    }
    if (request.url.startsWith('/files/')) {
      // Ranges are ignored: every download starts from byte 0.
      response.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': packageBytes.length })
      for (let offset = 0; offset < packageBytes.length && !response.destroyed; offset += CHUNK) {
        response.write(packageBytes.subarray(offset, offset + CHUNK))
        await sleep(pauseMs)
      }
      response.end()
      return
    }
    response.writeHead(404).end()
  })
  await new Promise((resolve, reject) => {
    server.once('error', reject)
    server.listen(port, '127.0.0.1', resolve)
  })

  return {
    base,
    packageBytes,
    packageSha256,
    requests,
    // A release of `version` whose linux package lives at /files/<fileName>.
    publish({ version, sha256 = packageSha256, fileName = 'movri-vsp_0.2.0_amd64.deb', note = '' }) {
      manifest = {
        status: 200,
        body: {
          version,
          pubDate: '2024-05-06',
          note,
          files: { linux: { url: `${base}/files/${fileName}`, sha256, size: packageBytes.length } },
        },
      }
    },
    answerNoRelease() {
      manifest = { status: 404, body: { code: 1002 } }
    },
    close() {
      server.closeAllConnections()
      return new Promise((resolve) => server.close(resolve))
    },
  }
}
