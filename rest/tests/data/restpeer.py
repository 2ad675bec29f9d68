#!/usr/bin/python3
"""A scripted REST peer for the client's tests, on 127.0.0.1 with an ephemeral port (printed first).

Every request is appended to DIR/requests.jsonl: method, path, headers, body (Base64) and, for a
multipart body, its parts as Python's own MIME parser reads them. The answer follows DIR/scenario.json:
{"status": 200, "body": "...", "contentType": "application/json", "stall": false}.
"""
import base64
import email.parser
import email.policy
import json
import os
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

DIR = sys.argv[1]


class Handler(BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def log_message(self, *args):
        pass

    def handle_any(self):
        length = int(self.headers.get('Content-Length') or 0)
        body = self.rfile.read(length) if length else b''
        record = {'method': self.command, 'path': self.path, 'headers': dict(self.headers.items()),
                  'body': base64.b64encode(body).decode()}
        ctype = self.headers.get('Content-Type', '')
        if ctype.startswith('multipart/form-data'):
            msg = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
                b'Content-Type: ' + ctype.encode() + b'\r\n\r\n' + body)
            record['parts'] = [{'name': p.get_param('name', header='content-disposition'),
                                'filename': p.get_filename(),
                                'contentType': p.get_content_type(),
                                'data': base64.b64encode(p.get_payload(decode=True) or b'').decode()}
                               for p in msg.iter_parts()]
            record['multipartDefects'] = len(msg.defects)
        with open(os.path.join(DIR, 'requests.jsonl'), 'a') as f:
            f.write(json.dumps(record) + '\n')
        with open(os.path.join(DIR, 'scenario.json')) as f:
            scenario = json.load(f)
        if scenario.get('stall'):
            time.sleep(10)
            return
        out = scenario.get('body', '').encode()
        self.send_response(scenario.get('status', 200))
        self.send_header('Content-Type', scenario.get('contentType', 'application/json'))
        self.send_header('Content-Length', str(len(out)))
        self.end_headers()
        self.wfile.write(out)

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = do_PATCH = handle_any

    def handle_one_request(self):
        try:
            self.raw_requestline = self.rfile.readline(65537)
            if not self.raw_requestline:
                self.close_connection = True
                return
            if not self.parse_request():
                return
            self.handle_any()
            self.wfile.flush()
        except (ConnectionError, TimeoutError):
            self.close_connection = True


server = ThreadingHTTPServer(('127.0.0.1', 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()
