'use strict';
// The front of the content-server stand-in, on 127.0.0.1 (node's standard library only):
//   - a plain and, given a certificate, a TLS port, both ephemeral;
//   - SOAP paths (Headend and mail) go to the PHP ext/soap peer, started here with workers so that
//     a stalled answer holds up nothing else;
//   - "/kw5/WebServices/HE/api/" answers from DIR/rest.json, or passes on to the REST peer it names
//     as "upstream"; the key posted to "/api/box/publicKey" is kept and every request's
//     X-CvSignature is checked against it; an answer marked "hold" waits until a POST to
//     "/standin/release" sends every one held so far (its body: how many); SOAP answers of the operations a
//     scenario's "holdOperations" names wait alike for "/standin/release?soap=<operation>"
//     ("/standin/held?soap=<operation>" counts them);
//   - the file service of the downloads ("/files/", "/norange/", "/stall/" ... of file_standin.py,
//     serving DIR/files/) goes to that file stand-in, started here;
//   - it is an HTTP proxy to itself (absolute URIs and CONNECT), with Basic proxy authentication
//     while DIR/proxy.json names a user.
// Records: DIR/rest.jsonl, DIR/proxy.jsonl and DIR/tls.jsonl (the TLS version), one JSON line per request (the PHP peer
// keeps its own); DIR/front.jsonl a line as each request comes in and one as its answer ends. Prints one JSON
// line {"pid", "port", "tlsPort"} once it serves. Ends itself and its children on SIGTERM, SIGINT or when its
// standard input closes.
//
// Usage: node standin.js DIR PHP_PEER HEADEND_WSDL MAIL_WSDL FILE_STANDIN [CERT KEY]
const childProcess = require('child_process');
const crypto = require('crypto');
const fs = require('fs');
const http = require('http');
const https = require('https');
const net = require('net');
const path = require('path');

const [dir, phpPeer, headendWsdl, mailWsdl, fileStandin, certFile, keyFile] = process.argv.slice(2);
const restPrefix = '/kw5/WebServices/HE/api/';
let php = null;
let phpPort = 0;
let files = null;
let filesPort = 0;
// The first path segments of the file stand-in's behaviours.
const fileKinds = new Set(['files', 'norange', 'always416', 'from0', 'tail', 'stall', 'slow', 'redirect', 'error',
                           'huge', 'chunked']);
let publicKey = null;
const ports = {plain: 0, tls: 0};

function readJson(name, fallback) {
    try {
        return JSON.parse(fs.readFileSync(path.join(dir, name), 'utf8'));
    } catch (e) {
        return fallback;
    }
}

function record(name, entry) {
    fs.appendFileSync(path.join(dir, name), JSON.stringify(entry) + '\n');
}

function shutdown() {
    if (files && files.exitCode === null)
        files.kill('SIGKILL');
    if (php && php.exitCode === null) {
        try {
            process.kill(-php.pid, 'SIGKILL');  // the PHP server and its workers
        } catch (e) {
        }
    }
    process.exit(0);
}

function freePort() {
    return new Promise((resolve, reject) => {
        const probe = net.createServer();
        probe.once('error', reject);
        probe.listen(0, '127.0.0.1', () => {
            const port = probe.address().port;
            probe.close(() => resolve(port));
        });
    });
}

// The probed port may be taken by another program before PHP binds it, and
// then a connection to it reaches that program: only PHP's own start line
// for the port says that it listens there.
function spawnPhp(port, env) {
    return new Promise((resolve, reject) => {
        const child = childProcess.spawn('php', ['-d', 'soap.wsdl_cache_enabled=0', '-S', '127.0.0.1:' + port, phpPeer],
                                         {env, stdio: ['ignore', 'pipe', 'pipe'], detached: true});
        const started = '(http://127.0.0.1:' + port + ') started';
        let seen = '';
        let done = false;
        const watch = (chunk) => {
            if (done)
                return;  // the request log is read and dropped from here on
            seen += chunk.toString('utf8');
            if (seen.includes(started)) {
                done = true;
                resolve(child);
            }
        };
        child.stdout.on('data', watch);
        child.stderr.on('data', watch);
        child.once('exit', () => {
            if (!done) {
                done = true;
                reject(new Error('PHP peer did not start: ' + seen.trim()));
            }
        });
    });
}

async function startPhp() {
    const env = Object.assign({}, process.env, {
        OV_PEER_DIR: dir, OV_PEER_WSDL: headendWsdl, OV_PEER_MAIL_WSDL: mailWsdl, PHP_CLI_SERVER_WORKERS: '4',
    });
    for (let attempt = 0; ; ++attempt) {
        const port = await freePort();
        try {
            php = await spawnPhp(port, env);
            phpPort = port;
            break;
        } catch (err) {
            if (attempt >= 4)
                throw err;
        }
    }
    php.on('exit', () => { php = null; });
}

// The downloader tests' file service; it prints "port N", then one line per request, which go to
// DIR/files.log. It also ends when its standard input (held here) closes.
function startFiles() {
    return new Promise((resolve, reject) => {
        files = childProcess.spawn('python3', [fileStandin, path.join(dir, 'files')],
                                   {stdio: ['pipe', 'pipe', 'ignore']});
        files.on('exit', () => { files = null; });
        let pending = '';
        files.stdout.on('data', (chunk) => {
            pending += chunk.toString('utf8');
            let at;
            while ((at = pending.indexOf('\n')) >= 0) {
                const line = pending.slice(0, at);
                pending = pending.slice(at + 1);
                if (!filesPort && line.startsWith('port ')) {
                    filesPort = Number(line.slice(5));
                    resolve();
                } else {
                    fs.appendFileSync(path.join(dir, 'files.log'), line + '\n');
                }
            }
        });
        files.once('error', reject);
        setTimeout(() => reject(new Error('file stand-in did not start')), 20000);
    });
}

// ---------------------------------------------------------------- proxy
function proxyAllowed(req, kind, target) {
    const auth = readJson('proxy.json', null);
    const given = req.headers['proxy-authorization'] || '';
    let ok = true;
    if (auth && auth.user !== undefined) {
        const expected = 'Basic ' + Buffer.from(auth.user + ':' + auth.password).toString('base64');
        ok = given === expected;
    }
    record('proxy.jsonl', {kind, target, proxyAuthorization: given, accepted: ok});
    return ok;
}

const proxyChallenge = 'Proxy-Authenticate: Basic realm="stand-in"';

// Whatever host an absolute URI or a CONNECT names, the answer comes from this server: a test
// names the server by a closed port to show that only the proxy reaches it.
function forwardAbsolute(req, res) {
    if (!proxyAllowed(req, 'absolute', req.url)) {
        res.writeHead(407, {'Proxy-Authenticate': 'Basic realm="stand-in"', 'Content-Length': '0'});
        res.end();
        return;
    }
    const target = new URL(req.url);
    delete req.headers['proxy-authorization'];
    delete req.headers['proxy-connection'];
    req.url = target.pathname + target.search;
    handle(req, res);
}

function tunnel(req, clientSocket, head) {
    if (!proxyAllowed(req, 'connect', req.url)) {
        clientSocket.end('HTTP/1.1 407 Proxy Authentication Required\r\n' + proxyChallenge +
                         '\r\nContent-Length: 0\r\n\r\n');
        return;
    }
    const port = Number(req.url.split(':').pop()) === ports.plain ? ports.plain : ports.tls;
    const upstream = net.connect(port, '127.0.0.1', () => {
        clientSocket.write('HTTP/1.1 200 Connection Established\r\n\r\n');
        if (head && head.length)
            upstream.write(head);
        upstream.pipe(clientSocket);
        clientSocket.pipe(upstream);
    });
    upstream.on('error', () => clientSocket.destroy());
    clientSocket.on('error', () => upstream.destroy());
}

function pipeTo(req, res, host, port, target, headers) {
    const upstream = http.request({host, port, method: req.method, path: target, headers}, (answer) => {
        res.writeHead(answer.statusCode, answer.headers);
        answer.pipe(res);
    });
    upstream.on('error', () => {
        if (!res.headersSent)
            res.writeHead(502, {'Content-Length': '0'});
        res.end();
    });
    req.pipe(upstream);
}

// ---------------------------------------------------------------- REST
function xmlValue(xml, name) {
    const m = new RegExp('<' + name + '>([^<]*)</' + name + '>').exec(xml || '');
    return m ? m[1] : null;
}

function keyFromXml(xml) {
    const n = xmlValue(xml, 'Modulus');
    const e = xmlValue(xml, 'Exponent');
    if (!n || !e)
        return null;
    const url = (b64) => Buffer.from(b64, 'base64').toString('base64url');
    try {
        return crypto.createPublicKey({key: {kty: 'RSA', n: url(n), e: url(e)}, format: 'jwk'});
    } catch (err) {
        return null;
    }
}

// true or false once a key is registered and the request is signed, else null.
function signatureValid(headers) {
    const stamp = headers['x-cvtimestamp'];
    const signature = headers['x-cvsignature'];
    if (!publicKey || stamp === undefined || signature === undefined)
        return null;
    try {
        return crypto.verify('sha512', Buffer.from(stamp, 'utf8'), publicKey, Buffer.from(signature, 'base64'));
    } catch (err) {
        return false;
    }
}

// The REST answers held until the test lets them go.
const heldAnswers = [];

function serveRest(req, res, body) {
    const route = req.url.slice(restPrefix.length - 1).split('?')[0];  // "/box/publicKey"
    let registered = null;
    if (req.method === 'POST' && route.toLowerCase() === '/box/publickey') {
        try {
            const key = keyFromXml(JSON.parse(body.toString('utf8')).ClientPublicKey);
            registered = key !== null;
            if (key)
                publicKey = key;
        } catch (err) {
            registered = false;
        }
    }
    record('rest.jsonl', {method: req.method, path: req.url, headers: req.headers, body: body.toString('utf8'),
                          signatureValid: signatureValid(req.headers), keyRegistered: registered});
    const answers = readJson('rest.json', {});
    if (answers.upstream) {
        // A REST peer of its own (Prism checking the project's description) answers instead.
        const target = new URL(answers.upstream);
        const headers = Object.assign({}, req.headers, {host: target.host, 'content-length': String(body.length)});
        const upstream = http.request({host: target.hostname, port: Number(target.port), method: req.method,
                                       path: req.url.slice(restPrefix.length - '/api/'.length), headers}, (answer) => {
            res.writeHead(answer.statusCode, answer.headers);
            answer.pipe(res);
        });
        upstream.on('error', () => {
            res.writeHead(502, {'Content-Length': '0'});
            res.end();
        });
        upstream.end(body);
        return;
    }
    const answer = answers[req.method + ' ' + route] || answers[route] || answers['*'] ||
                   {status: 200, body: registered === null ? '' : '"Created"'};
    if (answer.stall)
        return;  // never answers; the client's time-out ends it
    const out = Buffer.from(typeof answer.body === 'string' ? answer.body : JSON.stringify(answer.body || ''));
    const send = () => {
        res.writeHead(answer.status || 200, {'Content-Type': answer.contentType || 'application/json',
                                             'Content-Length': String(out.length)});
        res.end(out);
    };
    if (answer.hold)
        heldAnswers.push(send); // a slow server whose answer comes when the test says
    else if (answer.delayMs)
        setTimeout(send, answer.delayMs);  // a slow server: the answer comes late
    else
        send();
}

// ---------------------------------------------------------------- dispatch
function handle(req, res) {
    // When each request came in and when its answer ended (or its connection closed first), for a
    // test that waited in vain to show where the time went.
    const inMs = Date.now();
    record('front.jsonl', {event: 'in', method: req.method, path: req.url, timeMs: inMs});
    res.on('close', () => record('front.jsonl', {event: 'out', method: req.method, path: req.url, timeMs: Date.now(),
                                                 tookMs: Date.now() - inMs, status: res.statusCode,
                                                 finished: res.writableFinished}));
    if (req.socket.encrypted && !req.tlsRecorded) {
        req.tlsRecorded = true;
        record('tls.jsonl', {path: req.url, protocol: req.socket.getProtocol()});
    }
    if (req.url.startsWith('/standin/held?soap=') || req.url.startsWith('/standin/release?soap=')) {
        const operation = decodeURIComponent(req.url.split('=')[1]);
        const waiting = heldSoap.filter((entry) => entry.operation === operation && !entry.released);
        if (req.url.startsWith('/standin/release'))
            waiting.forEach(releaseSoap);
        const count = String(waiting.length);
        res.writeHead(200, {'Content-Type' : 'text/plain', 'Content-Length' : String(count.length)});
        res.end(count);
        return;
    }
    if (req.method === 'POST' && req.url === '/standin/release') {
        const released = heldAnswers.splice(0);
        released.forEach((send) => send());
        const count = String(released.length);
        res.writeHead(200, {'Content-Type' : 'text/plain', 'Content-Length' : String(count.length)});
        res.end(count);
        return;
    }
    if (/^[a-z]+:\/\//i.test(req.url)) {
        forwardAbsolute(req, res);
        return;
    }
    if (req.url.startsWith(restPrefix)) {
        const chunks = [];
        req.on('data', (c) => chunks.push(c));
        req.on('end', () => serveRest(req, res, Buffer.concat(chunks)));
        return;
    }
    if (fileKinds.has(req.url.split('/')[1].split('?')[0])) {
        pipeTo(req, res, '127.0.0.1', filesPort, req.url, req.headers);
        return;
    }
    recordSoapSignature(req);
    const headers = Object.assign({}, req.headers, {'x-ov-scenario-file': snapshotScenario(req)});
    const current = readJson('scenario.json', {});
    const trickleMs = Number(current.trickleMs) || 0;
    if (trickleMs > 0) {
        trickleTo(req, res, trickleMs, headers);
        return;
    }
    if (Array.isArray(current.holdOperations)) {
        holdSoap(req, res, headers, current.holdOperations);
        return;
    }
    pipeTo(req, res, '127.0.0.1', phpPort, req.url, headers);
}

// The scenario as it stands when a request arrives, for PHP to answer by: a PHP worker may take a
// request up seconds later (it runs its scripts one at a time, and one may sleep in "stall"), and
// must not answer a request of an earlier case by the scenario of a later one. PHP removes the copy.
let scenarioSnapshots = 0;
function snapshotScenario(req) {
    const copy = path.join(dir, 'scenario-' + (++scenarioSnapshots) + '.json');
    record('arrivals.jsonl', {path: req.url, scenarioFile: copy});
    try {
        fs.copyFileSync(path.join(dir, 'scenario.json'), copy);
    } catch (e) {
        fs.writeFileSync(copy, '{}');
    }
    return copy;
}

// A slow uplink: PHP's whole answer, sent in 20 pieces over trickleMs (PHP's own server sends a
// body only once the script ends).
function trickleTo(req, res, trickleMs, headers) {
    const upstream = http.request({host: '127.0.0.1', port: phpPort, method: req.method, path: req.url,
                                   headers}, (answer) => {
        const chunks = [];
        answer.on('data', (c) => chunks.push(c));
        answer.on('end', () => {
            const body = Buffer.concat(chunks);
            res.writeHead(answer.statusCode, answer.headers);
            const piece = Math.max(1, Math.ceil(body.length / 20));
            let at = 0;
            const next = () => {
                res.write(body.subarray(at, at + piece));
                at += piece;
                if (at >= body.length)
                    res.end();
                else
                    setTimeout(next, trickleMs / 20);
            };
            next();
        });
    });
    upstream.on('error', () => {
        res.writeHead(502, {'Content-Length': '0'});
        res.end();
    });
    req.pipe(upstream);
}

// The SOAP answers held until the test lets them go, oldest first: {operation, released, send}.
const heldSoap = [];

function releaseSoap(entry) {
    entry.released = true;
    heldSoap.splice(heldSoap.indexOf(entry), 1);
    if (entry.send)
        entry.send();
}

// A server that answers the named operations only when the test says: PHP answers at once (its
// decoded call is there), the answer waits in the front until "/standin/release?soap=<operation>".
function holdSoap(req, res, headers, operations) {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
        const body = Buffer.concat(chunks);
        const op = /<(?:[\w.-]+:)?Body\b[^>]*>\s*<(?:[\w.-]+:)?([\w.-]+)/.exec(body.toString('utf8'));
        const entry = op && operations.includes(op[1]) ? {operation: op[1], released: false, send: null} : null;
        if (entry)
            heldSoap.push(entry);
        const upstream = http.request({host: '127.0.0.1', port: phpPort, method: req.method, path: req.url,
                                       headers}, (answer) => {
            const parts = [];
            answer.on('data', (c) => parts.push(c));
            answer.on('end', () => {
                const send = () => {
                    res.writeHead(answer.statusCode, answer.headers);
                    res.end(Buffer.concat(parts));
                };
                if (entry && !entry.released)
                    entry.send = send;
                else
                    send();
            });
        });
        upstream.on('error', () => {
            res.writeHead(502, {'Content-Length': '0'});
            res.end();
        });
        upstream.end(body);
    });
}

// A SOAP request whose verification element holds a time stamp and a signature: whether the
// signature is one of the registered key over that time stamp (DIR/soapsig.jsonl).
function recordSoapSignature(req) {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
        const body = Buffer.concat(chunks).toString('utf8');
        const field = (name) => {
            const m = new RegExp('<(?:[\\w.-]+:)?' + name + '>([^<]+)</(?:[\\w.-]+:)?' + name + '>').exec(body);
            return m ? m[1] : null;
        };
        const stamp = field('Timestamp');
        const signature = field('Signature');
        if (stamp === null || signature === null)
            return;
        const op = /<(?:[\w.-]+:)?Body\b[^>]*>\s*<(?:[\w.-]+:)?([\w.-]+)/.exec(body);
        record('soapsig.jsonl', {operation: op ? op[1] : '', timestamp: stamp,
                                 signatureValid: signatureValid({'x-cvtimestamp': stamp, 'x-cvsignature': signature})});
    });
}

function listen(server) {
    server.on('connect', tunnel);
    server.on('clientError', (err, socket) => socket.destroy());
    return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server.address().port)));
}

async function main() {
    process.on('SIGTERM', shutdown);
    process.on('SIGINT', shutdown);
    process.stdin.on('end', shutdown);
    process.stdin.on('close', shutdown);
    process.stdin.resume();
    await startPhp();
    await startFiles();
    ports.plain = await listen(http.createServer(handle));
    if (certFile && keyFile)
        ports.tls = await listen(https.createServer({cert: fs.readFileSync(certFile), key: fs.readFileSync(keyFile)},
                                                    handle));
    process.stdout.write(JSON.stringify({pid: process.pid, port: ports.plain, tlsPort: ports.tls}) + '\n');
}

main().catch((err) => {
    process.stderr.write(String(err && err.stack || err) + '\n');
    shutdown();
});
