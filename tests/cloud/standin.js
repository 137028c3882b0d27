'use strict';
// Starts and stops the cloud service stand-in (server.js) in the background, for CTest's
// fixture tests and for people:
//
//   node standin.js start STATE_DIR   stops an earlier stand-in of STATE_DIR, starts a new
//                                      one detached (log: STATE_DIR/standin.log) and returns
//                                      when it serves (STATE_DIR/ports written)
//   node standin.js stop STATE_DIR    stops it (POST /__shutdown, then SIGKILL after 5 s)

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

const [command, dir] = process.argv.slice(2);
if (!dir || (command !== 'start' && command !== 'stop')) {
  console.error('usage: node standin.js start|stop STATE_DIR');
  process.exit(2);
}
(command === 'start' ? start(path.resolve(dir)) : stop(path.resolve(dir))).catch((e) => {
  console.error(String(e && e.stack ? e.stack : e));
  process.exit(1);
});
