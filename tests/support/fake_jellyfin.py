#!/usr/bin/env python3
"""A fake Jellyfin server on 127.0.0.1 for trying the app by hand (the C++ tests use FakeMediaServer).

Serves the recorded answers of tests/support/fixtures/jellyfin: the public information, sign-in by
name and password (user "ana", password "pw"), Quick Connect (approved at the second check), the
user, and one recorded page for the item, latest, resume and next-up lists. It answers the
discovery probe on UDP 7359 of 127.0.0.1 as well. Every request is printed.

Each sign-in hands out a new token. A POST to /__fake/revoke revokes every token handed out so far,
as a server reset would: from then on a request carrying one of them is answered 401, until the
user signs in again. A POST to /__fake/slow makes every later answer come one byte a second (a
slow or stalling server; /__fake/slow?every=0.2 for another pace); POST /__fake/fast ends that.

    python3 tests/support/fake_jellyfin.py [port]
"""
import json
import os
import socket
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'fixtures', 'jellyfin')


def fixture(name):
    with open(os.path.join(FIXTURES, name), 'rb') as f:
        return f.read()


# The same recorded page for every library, query and sort.
LISTS = {
    '/Items': 'items_page.json',
    '/Items/Latest': 'items_latest.json',
    '/UserItems/Resume': 'resume.json',
    '/Shows/NextUp': 'next_up.json',
}


class Handler(BaseHTTPRequestHandler):
    checks = 0
    tokens_handed_out = 0
    revoked = set()
    # Seconds between two bytes of an answer's body; 0 sends it at once.
    trickle_every = 0.0

    def sign_in_answer(self):
        Handler.tokens_handed_out += 1
        answer = json.loads(fixture('authenticate_by_name.json'))
        answer['AccessToken'] = 'fake-token-%d' % Handler.tokens_handed_out
        return json.dumps(answer).encode()

    def refused(self):
        sent = self.headers.get('Authorization') or ''
        return any('Token="%s"' % token in sent for token in Handler.revoked)

    def log_message(self, fmt, *args):
        # Also called for what is not HTTP at all (a TLS handshake tried first), before a path exists.
        sys.stdout.write('%s %s\n' % (getattr(self, 'command', '-'), getattr(self, 'path', fmt % args)))
        sys.stdout.flush()

    def answer(self, status, body=b'', content_type='application/json; charset=utf-8'):
        self.send_response(status)
        if body:
            self.send_header('Content-Type', content_type)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        if urlsplit(self.path).path.startswith('/__fake/'):
            self.wfile.write(body)
            return
        # Read again at every byte: /__fake/fast lets the answers under way finish at once.
        sent = 0
        while sent < len(body) and Handler.trickle_every:
            self.wfile.flush()
            time.sleep(Handler.trickle_every)
            self.wfile.write(body[sent:sent + 1])
            sent += 1
        self.wfile.write(body[sent:])

    def body(self):
        length = int(self.headers.get('Content-Length') or 0)
        return self.rfile.read(length) if length else b''

    def do_GET(self):
        path = urlsplit(self.path).path
        if self.refused():
            return self.answer(401)
        if path == '/System/Info/Public':
            return self.answer(200, fixture('system_info_public.json'))
        if path == '/QuickConnect/Enabled':
            return self.answer(200, b'true')
        if path == '/QuickConnect/Connect':
            Handler.checks += 1
            name = 'quick_connect_authenticated.json' if Handler.checks >= 2 else 'quick_connect_initiate.json'
            return self.answer(200, fixture(name))
        if path == '/Users/Me':
            return self.answer(200, fixture('users_me.json'))
        if path == '/UserViews' or path.endswith('/Views'):
            return self.answer(200, fixture('user_views.json'))
        if path in LISTS:
            return self.answer(200, fixture(LISTS[path]))
        return self.answer(404)

    def do_POST(self):
        path = urlsplit(self.path).path
        data = self.body()
        if path == '/__fake/slow':
            try:
                every = float(parse_qs(urlsplit(self.path).query).get('every', ['1'])[0])
            except ValueError:
                return self.answer(400)
            if not 0 <= every <= 60:
                return self.answer(400)
            Handler.trickle_every = every
            return self.answer(204)
        if path == '/__fake/fast':
            Handler.trickle_every = 0.0
            return self.answer(204)
        if path == '/__fake/revoke':
            Handler.revoked = {'fake-token-%d' % n for n in range(1, Handler.tokens_handed_out + 1)}
            return self.answer(204)
        if self.refused():
            return self.answer(401)
        if path == '/Users/AuthenticateByName':
            try:
                sent = json.loads(data or b'{}')
            except ValueError:
                return self.answer(400)
            if sent.get('Username') == 'ana' and sent.get('Pw') == 'pw':
                return self.answer(200, self.sign_in_answer())
            return self.answer(401)
        if path == '/QuickConnect/Initiate':
            Handler.checks = 0
            return self.answer(200, fixture('quick_connect_initiate.json'))
        if path == '/Users/AuthenticateWithQuickConnect':
            return self.answer(200, self.sign_in_answer())
        return self.answer(404)


def answer_discovery(port):
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(('127.0.0.1', 7359))
    reply = json.dumps({'Id': 'fake-server', 'Name': 'Fake Jellyfin',
                        'Address': 'http://127.0.0.1:%d' % port}).encode()
    while True:
        probe, sender = sock.recvfrom(1024)
        if probe == b'Who is JellyfinServer?':
            sock.sendto(reply, sender)


def main():
    port = int(sys.argv[1]) if len(sys.argv) > 1 else 8096
    server = ThreadingHTTPServer(('127.0.0.1', port), Handler)
    try:
        threading.Thread(target=answer_discovery, args=(port,), daemon=True).start()
    except OSError:
        pass
    print('fake Jellyfin on http://127.0.0.1:%d' % port, flush=True)
    server.serve_forever()


if __name__ == '__main__':
    main()
