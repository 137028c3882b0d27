'use strict';
// Starts and stops the cloud service stand-in (server.js) in the background, for CTest's
// fixture tests and for people:
//
//   node standin.js start STATE_DIR   stops an earlier stand-in of STATE_DIR, starts a new
//                                      one detached (log: STATE_DIR/standin.log) and returns
//                                      when it serves (STATE_DIR/ports written)
//   node standin.js stop STATE_DIR    stops it (POST /__shutdown, then SIGKILL after 5 s)
//   node standin.js script STATE_DIR SESSION JSON
//                                      merges JSON into the session's script (POST /__control)
//   node standin.js requests STATE_DIR SESSION
//                                      the session's requests, one a line: the operation its
//                                      SOAPAction names, then each parameter as NAME=LENGTH
//                                      (characters). The values are never printed: a Login
//                                      carries a one-time password.

const fs = require('fs');
const http = require('http');
const path = require('path');
const { spawn } = require('child_process');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function readPorts(dir) {
  try {
    const out = {};
    for (const line of fs.readFileSync(path.join(dir, 'ports'), 'utf8').split('\n')) {
      const at = line.indexOf('=');
      if (at > 0) out[line.slice(0, at)] = line.slice(at + 1);
    }
    return out;
  } catch {
    return null;
  }
}

// Running, and not merely a zombie that waits to be reaped (the detached server's parent
// has exited; whoever inherits it may reap it late).
function alive(pid) {
  try {
    process.kill(pid, 0);
  } catch {
    return false;
  }
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2)[0] !== 'Z';
  } catch {
    return true;
  }
}

function post(port, urlPath) {
  return new Promise((resolve) => {
    const req = http.request({ host: '127.0.0.1', port, path: urlPath, method: 'POST', timeout: 2000 }, (res) => {
      res.resume();
      res.on('end', resolve);
    });
    req.on('error', resolve);
    req.on('timeout', () => req.destroy());
    req.end();
  });
}

function exchange(port, method, urlPath, body) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, path: urlPath, method, timeout: 10000 }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, body: Buffer.concat(chunks).toString('utf8') }));
    });
    req.on('error', reject);
    req.on('timeout', () => req.destroy(new Error(`no answer from 127.0.0.1:${port}${urlPath}`)));
    req.end(body);
  });
}

async function control(dir, method, what, session, body) {
  const ports = readPorts(dir);
  if (!ports || !(Number(ports.http) > 0)) throw new Error(`no stand-in runs for ${dir}`);
  const r = await exchange(Number(ports.http), method, `/${what}?session=${encodeURIComponent(session)}`, body);
  if (r.status !== 200) throw new Error(`${what}: HTTP ${r.status} ${r.body}`);
  return r.body;
}

function xmlUnescape(s) {
  return s.replace(/&(#x[0-9a-f]+|#[0-9]+|amp|lt|gt|quot|apos);/gi, (_, e) => {
    const named = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'" }[e.toLowerCase()];
    if (named) return named;
    return String.fromCodePoint(e[1] === 'x' || e[1] === 'X' ? parseInt(e.slice(2), 16) : Number(e.slice(1)));
  });
}

// "Operation name=length ..." for one recorded request: the leaf elements of the SOAP body.
function describeRequest(r) {
  let action = String(r.headers.soapaction || '').replace(/^"|"$/g, '');
  const operation = action.slice(action.lastIndexOf('/') + 1) || '(no SOAPAction)';
  const body = /<(?:[\w.-]+:)?Body\b[^>]*>([\s\S]*)<\/(?:[\w.-]+:)?Body>/.exec(r.body);
  const params = [];
  const leaf = /<(?:[\w.-]+:)?([\w.-]+)(?:\s[^>]*)?(?:\/>|>([^<]*)<\/(?:[\w.-]+:)?\1>)/g;
  for (let m; body && (m = leaf.exec(body[1])) !== null;) {
    // An operation without parameters is a leaf itself.
    if (m[1] !== operation && (m[0].endsWith('/>') || m[2] !== undefined)) params.push(`${m[1]}=${[...xmlUnescape(m[2] || '')].length}`);
  }
  return [operation, ...params].join(' ');
}

async function stop(dir) {
  const ports = readPorts(dir);
  if (!ports) return;
  const pid = Number(ports.pid);
  if (pid > 0 && alive(pid)) {
    await post(Number(ports.http), '/__shutdown');
    for (let i = 0; i < 50 && alive(pid); ++i) await sleep(100);
    if (alive(pid)) {
      try { process.kill(pid, 'SIGKILL'); } catch { /* gone */ }
    }
  }
  fs.rmSync(path.join(dir, 'ports'), { force: true });
}

async function start(dir) {
  try {
    require.resolve('soap', { paths: [__dirname] });
  } catch {
    console.error(`cloud stand-in: ${path.join(__dirname, 'node_modules')} lacks the npm package soap; ` +
      'run "make deps" (npm ci --prefix tests/cloud)');
    process.exit(1);
  }
  fs.mkdirSync(dir, { recursive: true });
  await stop(dir);
  const log = fs.openSync(path.join(dir, 'standin.log'), 'w');
  // Detached, with no pipe to us: CTest waits for the setup test's output pipes to close,
  // so the server must hold none of them.
  const child = spawn(process.execPath, [path.join(__dirname, 'server.js'), dir], {
    detached: true,
    stdio: ['ignore', log, log],
    env: process.env,
  });
  let exited = null;
  child.on('exit', (code, signal) => { exited = signal || code; });
  child.unref();
  fs.closeSync(log);
  for (let i = 0; i < 300; ++i) {
    const ports = readPorts(dir);
    if (ports && ports.pid === String(child.pid)) {
      console.log(`cloud stand-in: http://127.0.0.1:${ports.http} https://127.0.0.1:${ports.https} ` +
        `namespace ${ports.namespace} (pid ${ports.pid}, state ${dir})`);
      process.exit(0);
    }
    if (exited !== null) break;
    await sleep(100);
  }
  console.error('cloud stand-in did not start' + (exited !== null ? ` (exit ${exited})` : ' within 30 s') + ':');
  try { console.error(fs.readFileSync(path.join(dir, 'standin.log'), 'utf8')); } catch { /* no log */ }
  if (exited === null) {
    try { process.kill(child.pid, 'SIGKILL'); } catch { /* gone */ }
  }
  process.exit(1);
}

const [command, dir, session, json] = process.argv.slice(2);
const commands = {
  start: () => start(path.resolve(dir)),
  stop: () => stop(path.resolve(dir)),
  script: async () => { await control(path.resolve(dir), 'POST', '__control', session, json); },
  requests: async () => {
    const list = JSON.parse(await control(path.resolve(dir), 'GET', '__requests', session));
    for (const r of list) console.log(describeRequest(r));
  },
};
const arity = { start: 1, stop: 1, script: 3, requests: 2 };
if (!Object.prototype.hasOwnProperty.call(commands, command) || process.argv.length - 3 !== arity[command]) {
  console.error('usage: node standin.js start|stop STATE_DIR\n' +
    '       node standin.js script STATE_DIR SESSION JSON\n' +
    '       node standin.js requests STATE_DIR SESSION');
  process.exit(2);
}
commands[command]().catch((e) => {
  console.error(String(e && e.stack ? e.stack : e));
  process.exit(1);
});
