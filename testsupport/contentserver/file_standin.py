#!/usr/bin/env python3
"""The server's file service for the downloader tests, on 127.0.0.1 only.

    file_standin.py FOLDER [--tls CERT KEY]

Prints "port N" once it listens, then one line per request:
"request <path with query> range=<Range header or -> ifrange=<If-Range header or ->
proxy=<Proxy-Authorization or ->".
A request for an absolute URL (as a client sends it to its proxy) is served
as its path. With --tls it speaks HTTPS with the given certificate. The first part of the
path picks the behaviour, the rest names a file of FOLDER:
  /files/NAME     200, or 206 for a Range (416 past the end)
  /norange/NAME   always 200 with the whole file
  /always416/NAME 416
  /from0/NAME     always 206 with the whole file as "bytes 0-END/SIZE", whatever was asked
  /tail/NAME      always 206 from byte 100 to the end, whatever was asked
  /short/NAME     like /files/, but a 206 has no Content-Length and ends (closed) halfway
  /stall/NAME     announces the whole file, sends half, then nothing (20 s)
  /slow/NAME      the whole file, 4 KiB every 50 ms
  /redirect/NAME  302 to /files/NAME
  /error/NAME     500
  /huge           announces 100 MiB and trickles zeros (20 s at most)
  /chunked/NAME   always 200 with the whole file, chunked (no Content-Length); the query
                  "status=N" answers N instead, with the same body
The query "validator=etag" (or "lastmod", or "weak": a weak ETag only) names the file's
version in its 2xx answers, derived from its content, so that a file changed between two
requests has a new one; a Range with an If-Range naming another version is answered whole.
It ends when its standard input closes (the test ended, however).
"""
import email.utils
import http.server
import os
import ssl
import sys
import threading
import time
import urllib.parse
import zlib

FOLDER = sys.argv[1]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def log_message(self, *args):
        pass

    validators = ()

    def send_body_headers(self, code, length, extra=()):
        self.send_response(code)
        if length is not None:
            self.send_header('Content-Length', str(length))
        for name, value in list(extra) + (list(self.validators) if 200 <= code < 300 else []):
            self.send_header(name, value)
        self.end_headers()

    @staticmethod
    def versions(kind, data):
        """The validator headers of a version of the file for the query's kind."""
        crc = zlib.crc32(data)
        if kind == 'etag':
            return [('ETag', '"%08x"' % crc)]
        if kind == 'weak':
            return [('ETag', 'W/"%08x"' % crc)]
        if kind == 'lastmod':
            return [('Last-Modified', email.utils.formatdate(1000000000 + crc % 100000000, usegmt=True))]
        return []

    def do_GET(self):
        target = self.path
        if target.startswith('http://') or target.startswith('https://'):
            parsed = urllib.parse.urlsplit(target)
            target = parsed.path + ('?' + parsed.query if parsed.query else '')
        print('request %s range=%s ifrange=%s proxy=%s' % (target, self.headers.get('Range', '-'),
                                                           self.headers.get('If-Range', '-'),
                                                           self.headers.get('Proxy-Authorization', '-')), flush=True)
        path = target.split('?', 1)[0]
        query = urllib.parse.parse_qs(target.split('?', 1)[1] if '?' in target else '')
        parts = path.strip('/').split('/', 1)
        kind, name = parts[0], parts[1] if len(parts) > 1 else ''
        if kind == 'huge':
            self.send_body_headers(200, 100 * 1024 * 1024)
            end = time.time() + 20
            try:
                while time.time() < end:
                    self.wfile.write(b'\0' * 1024)
                    self.wfile.flush()
                    time.sleep(0.05)
            except OSError:
                pass
            self.close_connection = True
            return
        file = os.path.join(FOLDER, name)
        if kind == 'redirect':
            self.send_body_headers(302, 0, [('Location', '/files/' + name)])
            return
        if kind == 'error' or not os.path.isfile(file):
            self.send_body_headers(500 if kind == 'error' else 404, 0)
            return
        if kind == 'always416':
            self.send_body_headers(416, 0)
            return
        data = open(file, 'rb').read()
        self.validators = self.versions(query.get('validator', [''])[0], data)
        if kind == 'chunked':
            self.send_response(int(query.get('status', ['200'])[0]))
            self.send_header('Transfer-Encoding', 'chunked')
            for name, value in self.validators:
                self.send_header(name, value)
            self.end_headers()
            try:
                for at in range(0, len(data), 65536):
                    piece = data[at:at + 65536]
                    self.wfile.write(b'%x\r\n' % len(piece) + piece + b'\r\n')
                self.wfile.write(b'0\r\n\r\n')
            except OSError:
                pass
            return
        if kind in ('from0', 'tail'):
            first = 0 if kind == 'from0' else min(100, len(data) - 1)
            self.send_body_headers(206, len(data) - first,
                                   [('Content-Range', 'bytes %d-%d/%d' % (first, len(data) - 1, len(data)))])
            self.wfile.write(data[first:])
            return
        start = 0
        wanted = self.headers.get('Range')
        asked = self.headers.get('If-Range')
        if wanted and asked is not None and asked not in [value for _, value in self.validators]:
            wanted = None
        if kind == 'short' and wanted and wanted.startswith('bytes='):
            start = int(wanted[6:].split('-')[0])
            self.send_response(206)
            self.send_header('Content-Range', 'bytes %d-%d/%d' % (start, len(data) - 1, len(data)))
            self.send_header('Connection', 'close')
            self.end_headers()
            self.wfile.write(data[start:start + (len(data) - start) // 2])
            self.close_connection = True
            return
        if kind == 'files' and wanted and wanted.startswith('bytes='):
            start = int(wanted[6:].split('-')[0])
            if start >= len(data):
                self.send_body_headers(416, 0, [('Content-Range', 'bytes */%d' % len(data))])
                return
            self.send_body_headers(206, len(data) - start,
                                   [('Content-Range', 'bytes %d-%d/%d' % (start, len(data) - 1, len(data)))])
        else:
            self.send_body_headers(200, len(data))
        body = data[start:]
        try:
            if kind == 'stall':
                self.wfile.write(body[:len(body) // 2])
                self.wfile.flush()
                time.sleep(20)
            elif kind == 'slow':
                for at in range(0, len(body), 4096):
                    self.wfile.write(body[at:at + 4096])
                    self.wfile.flush()
                    time.sleep(0.05)
            else:
                self.wfile.write(body)
        except OSError:
            pass


server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
server.daemon_threads = True
if '--tls' in sys.argv:
    at = sys.argv.index('--tls')
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[at + 1], sys.argv[at + 2])
    server.socket = context.wrap_socket(server.socket, server_side=True)


def end_with_the_test():
    """The test holds our standard input open: when it ends, however it
    ends, so do we."""
    sys.stdin.read()
    os._exit(0)


threading.Thread(target=end_with_the_test, daemon=True).start()
print('port %d' % server.server_address[1], flush=True)
server.serve_forever()
