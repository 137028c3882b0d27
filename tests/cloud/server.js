'use strict';
// The cloud service stand-in: ZoraQvConnectWebService as a SOAP 1.1 server on node-soap
// (an independent SOAP implementation: our requests must pass its parser, and the
// responses it builds must pass ours), on 127.0.0.1 only, over HTTP and over HTTPS with a
// self-signed certificate that a correct client refuses.
//
//   node server.js STATE_DIR      serves in the foreground; writes STATE_DIR/ports
//                                  ("http=PORT", "https=PORT", "pid=PID" lines) when ready
//
// Tests isolate themselves by session: the endpoint /s/<session>/ZoraQvConnectWebService.asmx
// has its own script and its own request record (and, through the cookie path, its own
// cookies). /ZoraQvConnectWebService.asmx is the session "default". See README.md for the
// control endpoints. The service namespace is ZRKQ_SERVICE_NAMESPACE (default: the
// build's default value).

const fs = require('fs');
const http = require('http');
const https = require('https');
const os = require('os');
const path = require('path');
const { EventEmitter } = require('events');
const { execFileSync } = require('child_process');
const soap = require('soap');

const DEFAULT_NAMESPACE = 'http://zrkq.invalid/ZoraQvConnectWebService/';
const OPERATIONS = {
  Login: 'onetimePassword',
  Logout: null,
  GetVpnConnectionInfo: 'ipAddressList',
  GetDatabaseConnectionInfo: null,
  GetSkpDatabaseConnectionInfo: 'term',
};
const SERVICE_PATH = /^(?:\/s\/([A-Za-z0-9._-]{1,80}))?\/ZoraQvConnectWebService\.asmx$/;
const MAX_REQUEST_BYTES = 4 * 1024 * 1024;
const MAX_RECORDED_BODY = 256 * 1024;
const MAX_RECORDS = 500;
const MAX_SESSIONS = 2000;
const MAX_DELAY_MS = 60 * 1000;
const MAX_OVERSIZE_BYTES = 64 * 1024 * 1024;
const DEFAULT_RESULT = '{"IsSuccess":true}';

function xmlEscape(s) {
  return String(s).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&apos;' })[c]);
}

function readBody(req, limit) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on('data', (c) => {
      size += c.length;
      if (size > limit) {
        reject(new Error('request body too large'));
        req.destroy();
        return;
      }
      chunks.push(c);
    });
    req.on('end', () => resolve(Buffer.concat(chunks)));
    req.on('error', reject);
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function createStandIn(namespace) {
  const sessions = new Map();
  let lastActivity = Date.now();

  function session(id) {
    let s = sessions.get(id);
    if (!s) {
      if (sessions.size >= MAX_SESSIONS) sessions.delete(sessions.keys().next().value);
      s = { script: {}, requests: [] };
      sessions.set(id, s);
    }
    return s;
  }

  // The operation a request names in its SOAPAction (namespace + operation, quoted).
  function operationOf(req) {
    let action = req.headers.soapaction;
    if (typeof action !== 'string') return null;
    if (action.length >= 2 && action.startsWith('"') && action.endsWith('"')) action = action.slice(1, -1);
    if (!action.startsWith(namespace)) return null;
    const op = action.slice(namespace.length);
    return Object.prototype.hasOwnProperty.call(OPERATIONS, op) ? op : null;
  }

  // The node-soap service: each operation answers as the session's script says.
  function operation(op) {
    return async (args, _callback, _headers, req) => {
      const b = req.zrkqBehaviour || {};
      if (b.fault !== undefined) {
        throw { Fault: { faultcode: b.faultcode || 'soap:Server', faultstring: String(b.fault), statusCode: 500 } };
      }
      if (b.omitResult) return {};
      let result = DEFAULT_RESULT;
      if (b.echo) {
        const param = OPERATIONS[op];
        const v = param && args && typeof args === 'object' ? args[param] : undefined;
        result = v === undefined || v === null ? '' : String(v);
      } else if (b.result !== undefined) {
        result = String(b.result);
      }
      return { [op + 'Result']: result };
    };
  }
  const port = {};
  for (const op of Object.keys(OPERATIONS)) port[op] = operation(op);
  const services = { ZoraQvConnectWebService: { ZoraQvConnectWebServiceSoap: port } };

  // node-soap attaches itself to an emitter; requests reach it only after the stand-in
  // has recorded and scripted them.
  const soapSink = new EventEmitter();
  const wsdl = fs.readFileSync(path.join(__dirname, 'ZoraQvConnectWebService.wsdl'), 'utf8').split('@NAMESPACE@').join(xmlEscape(namespace));
  const ready = new Promise((resolve, reject) => {
    const server = soap.listen(soapSink, {
      path: '/ZoraQvConnectWebService.asmx',
      services,
      xml: wsdl,
      callback: (err) => (err ? reject(err) : resolve()),
    });
    // As a .NET service does: string values keep their leading and trailing spaces
    // (node-soap trims them unless told; listen() does not pass this option on).
    server.wsdl.options.preserveWhitespace = true;
  });

  function sendOversized(res, op, plan) {
    const total = Math.min(Math.max(Number(plan.bytes) || 0, 0), MAX_OVERSIZE_BYTES);
    const head = `<?xml version="1.0" encoding="utf-8"?><soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/"><soap:Body><${op}Response xmlns="${xmlEscape(namespace)}"><${op}Result>`;
    const tail = `</${op}Result></${op}Response></soap:Body></soap:Envelope>`;
    const fill = Math.max(total - head.length - tail.length, 0);
    const headers = { 'Content-Type': 'text/xml; charset=utf-8' };
    if (!plan.chunked) headers['Content-Length'] = head.length + fill + tail.length;
    res.writeHead(200, headers);
    const block = Buffer.alloc(64 * 1024, 'x');
    let left = fill;
    let closed = false;
    res.on('close', () => { closed = true; });
    res.on('error', () => { closed = true; });
    res.write(head);
    const pump = () => {
      while (!closed && left > 0) {
        const n = Math.min(left, block.length);
        left -= n;
        if (!res.write(n === block.length ? block : block.subarray(0, n))) {
          res.once('drain', pump);
          return;
        }
      }
      if (!closed) res.end(tail);
    };
    pump();
  }

  // The response as it would go, held back and then written in pieces of plan.bytes with
  // plan.pauseMs between them, so that the client reads it in several small parts: with
  // a Content-Length, or with chunked transfer coding when plan.chunked is true.
  function sendInPieces(res, plan) {
    const size = Math.max(Number(plan.bytes) || 1, 1);
    const pause = Math.min(Math.max(Number(plan.pauseMs) || 0, 0), MAX_DELAY_MS);
    const write = res.write.bind(res);
    const end = res.end.bind(res);
    const held = [];
    const hold = (data, encoding) => {
      if (data !== undefined && data !== null) held.push(Buffer.isBuffer(data) ? data : Buffer.from(data, encoding));
    };
    res.write = (data, encoding, done) => {
      hold(data, typeof encoding === 'string' ? encoding : undefined);
      const callback = typeof encoding === 'function' ? encoding : done;
      if (callback) process.nextTick(callback);
      return true;
    };
    res.end = (data, encoding, done) => {
      if (typeof data === 'function') done = data;
      else if (typeof encoding === 'function') { done = encoding; hold(data); }
      else hold(data, encoding);
      const body = Buffer.concat(held);
      if (!res.headersSent) {
        if (plan.chunked) res.removeHeader('Content-Length');
        else res.setHeader('Content-Length', body.length);
      }
      (async () => {
        for (let at = 0; at < body.length; at += size) {
          if (at > 0 && pause) await sleep(pause);
          if (res.destroyed) return;
          write(body.subarray(at, at + size));
        }
        end(done);
      })();
      return res;
    };
  }

  function record(req, body, secure) {
    return {
      method: req.method,
      url: req.url,
      httpVersion: req.httpVersion,
      secure,
      proxied: /^https?:\/\//i.test(req.url),
      headers: req.headers,
      rawHeaders: req.rawHeaders,
      bodyBytes: body.length,
      body: body.subarray(0, MAX_RECORDED_BODY).toString('utf8'),
    };
  }

  function rawRecord(r) {
    let text = `${r.method} ${r.url} HTTP/${r.httpVersion}\r\n`;
    for (let i = 0; i + 1 < r.rawHeaders.length; i += 2) text += `${r.rawHeaders[i]}: ${r.rawHeaders[i + 1]}\r\n`;
    return text + '\r\n' + r.body;
  }

  function reply(res, status, type, text, extra) {
    res.writeHead(status, { 'Content-Type': type, ...(extra || {}) });
    res.end(text);
  }

  async function control(req, res, url, onShutdown) {
    const id = url.searchParams.get('session') || 'default';
    const name = url.pathname;
    if (name === '/__health') return reply(res, 200, 'text/plain', 'ok');
    if (name === '/__shutdown' && req.method === 'POST') {
      reply(res, 200, 'text/plain', 'bye');
      return onShutdown();
    }
    if (name === '/__reset' && req.method === 'POST') {
      sessions.delete(id);
      return reply(res, 200, 'text/plain', 'ok');
    }
    if (name === '/__control' && req.method === 'POST') {
      let script;
      try {
        script = JSON.parse((await readBody(req, MAX_REQUEST_BYTES)).toString('utf8'));
      } catch (e) {
        return reply(res, 400, 'text/plain', 'bad JSON: ' + e.message);
      }
      if (!script || typeof script !== 'object' || Array.isArray(script)) return reply(res, 400, 'text/plain', 'a JSON object is expected');
      const s = session(id);
      for (const [key, value] of Object.entries(script)) {
        if (key !== '*' && !Object.prototype.hasOwnProperty.call(OPERATIONS, key)) return reply(res, 400, 'text/plain', 'unknown operation ' + key);
        if (value === null) delete s.script[key];
        else s.script[key] = value;
      }
      return reply(res, 200, 'text/plain', 'ok');
    }
    if (name === '/__requests' && req.method === 'GET') {
      const list = sessions.has(id) ? sessions.get(id).requests : [];
      const count = { 'X-Request-Count': String(list.length) };
      if (url.searchParams.get('format') === 'raw') {
        let index = Number(url.searchParams.get('index') || '-1');
        if (index < 0) index += list.length;
        if (!Number.isInteger(index) || index < 0 || index >= list.length) return reply(res, 404, 'text/plain', 'no such request', count);
        return reply(res, 200, 'application/octet-stream', rawRecord(list[index]), count);
      }
      return reply(res, 200, 'application/json', JSON.stringify(list, null, 1), count);
    }
    return reply(res, 404, 'text/plain', 'unknown control request');
  }

  function handler(secure, onShutdown) {
    return async (req, res) => {
      lastActivity = Date.now();
      try {
        // A request through a proxy names the whole URL.
        const url = new URL(req.url, 'http://127.0.0.1');
        if (url.pathname.startsWith('/__')) return await control(req, res, url, onShutdown);
        const m = SERVICE_PATH.exec(url.pathname);
        if (!m) return reply(res, 404, 'text/plain', 'not the service');
        const s = session(m[1] || 'default');
        const body = await readBody(req, MAX_REQUEST_BYTES);
        s.requests.push(record(req, body, secure));
        if (s.requests.length > MAX_RECORDS) s.requests.shift();
        const op = operationOf(req);
        const b = { ...(s.script['*'] || {}), ...((op && s.script[op]) || {}) };
        if (b.delayMs) await sleep(Math.min(Number(b.delayMs) || 0, MAX_DELAY_MS));
        if (b.setCookie) res.setHeader('Set-Cookie', b.setCookie);
        if (b.pieces) sendInPieces(res, b.pieces);
        if (b.http500 !== undefined) {
          // An error page from something in front of the service: no SOAP envelope.
          res.statusCode = 500;
          res.statusMessage = String(b.http500 || 'Internal Server Error');
          res.setHeader('Content-Type', 'text/html; charset=utf-8');
          return res.end('<html><body><h1>500 Internal Server Error</h1></body></html>');
        }
        if (b.raw) {
          res.statusCode = Number(b.raw.status) || 200;
          if (b.raw.reason) res.statusMessage = String(b.raw.reason);
          res.setHeader('Content-Type', b.raw.contentType || 'text/xml; charset=utf-8');
          const payload = b.raw.base64 !== undefined ? Buffer.from(String(b.raw.base64), 'base64') : Buffer.from(String(b.raw.body || ''), 'utf8');
          return res.end(payload);
        }
        if (b.oversize) return sendOversized(res, op || 'Login', b.oversize);
        if (body.length === 0) return reply(res, 400, 'text/plain', 'empty request body');
        req.body = body;
        req.zrkqBehaviour = b;
        // node-soap serves one path; the session prefix (and a proxy's absolute form) are ours.
        req.url = '/ZoraQvConnectWebService.asmx';
        soapSink.emit('request', req, res);
      } catch (e) {
        if (!res.headersSent) reply(res, 500, 'text/plain', 'stand-in error: ' + e.message);
        else res.destroy();
      }
    };
  }

  return { ready, handler, lastActivity: () => lastActivity };
}

function makeCertificate(dir) {
  const key = path.join(dir, 'key.pem');
  const cert = path.join(dir, 'cert.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', cert, '-days', '2',
    '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1'], { stdio: 'ignore' });
  return { key: fs.readFileSync(key), cert: fs.readFileSync(cert) };
}

function listen(server) {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => resolve(server.address().port));
  });
}

async function main() {
  const stateDir = process.argv[2];
  if (!stateDir) {
    console.error('usage: node server.js STATE_DIR');
    process.exit(2);
  }
  fs.mkdirSync(stateDir, { recursive: true });
  const namespace = process.env.ZRKQ_SERVICE_NAMESPACE || DEFAULT_NAMESPACE;
  const idleMs = (Number(process.env.ZRKQ_CLOUD_IDLE_SECONDS) || 1800) * 1000;
  const portsFile = path.join(stateDir, 'ports');
  const certDir = fs.mkdtempSync(path.join(os.tmpdir(), 'zrkq-cloud-'));

  let servers = [];
  let stopping = false;
  const stop = (code) => {
    if (stopping) return;
    stopping = true;
    try {
      if (fs.readFileSync(portsFile, 'utf8').includes(`pid=${process.pid}\n`)) fs.rmSync(portsFile, { force: true });
    } catch { /* not there */ }
    fs.rmSync(certDir, { recursive: true, force: true });
    for (const s of servers) s.close();
    // Kept-alive client connections would hold the event loop open.
    setTimeout(() => process.exit(code), 200).unref();
    for (const s of servers) if (s.closeAllConnections) s.closeAllConnections();
  };
  process.on('SIGTERM', () => stop(0));
  process.on('SIGINT', () => stop(0));

  const standIn = createStandIn(namespace);
  await standIn.ready;
  const tls = makeCertificate(certDir);
  const plain = http.createServer(standIn.handler(false, () => stop(0)));
  const secure = https.createServer(tls, standIn.handler(true, () => stop(0)));
  servers = [plain, secure];
  for (const s of servers) {
    // Longer than any pause in a test: a client that reuses a kept-alive connection must
    // not meet a server that is closing it at that moment.
    s.keepAliveTimeout = 120 * 1000;
    s.headersTimeout = 125 * 1000;
  }
  const httpPort = await listen(plain);
  const httpsPort = await listen(secure);

  // Nobody stops a stand-in whose test run was killed: it ends itself when idle.
  setInterval(() => {
    if (Date.now() - standIn.lastActivity() > idleMs) stop(0);
  }, 5000).unref();

  const tmp = portsFile + '.tmp';
  fs.writeFileSync(tmp, `http=${httpPort}\nhttps=${httpsPort}\npid=${process.pid}\nnamespace=${namespace}\n`);
  fs.renameSync(tmp, portsFile);
  console.log(`cloud stand-in on http://127.0.0.1:${httpPort} and https://127.0.0.1:${httpsPort} (namespace ${namespace}, pid ${process.pid})`);
}

if (require.main === module) {
  main().catch((e) => {
    console.error('cloud stand-in failed: ' + (e && e.stack ? e.stack : e));
    process.exit(1);
  });
}

module.exports = { createStandIn };
