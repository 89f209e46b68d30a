#!/usr/bin/env python3
"""A fake Jellyfin server on 127.0.0.1 for trying the app by hand (the C++ tests use FakeMediaServer).

Serves the recorded answers of tests/support/fixtures/jellyfin: the public information, sign-in by
name and password (user "ana", password "pw"), Quick Connect (approved at the second check), and
the user. It answers the discovery probe on UDP 7359 of 127.0.0.1 as well. Every request is printed.

Behind sign-in it serves a small made-up catalogue to browse: a film library of 30 films and a
series library of three series with seasons and episodes, the home rows, genres, one coloured
picture per image address, and the played and favourite marks (kept while it runs).

Every film streams and downloads from /Videos/<id>/stream (with byte ranges): one 20 s test clip,
made with ffmpeg at the first request. A stop report (POST /Sessions/Playing/Stopped) keeps its
position as the item's saved position and prints "REPORTED <item id> <ticks>".

Each sign-in hands out a new token. A POST to /__fake/revoke revokes every token handed out so far,
as a server reset would: from then on a request carrying one of them is answered 401, until the
user signs in again. A POST to /__fake/slow makes every later answer come one byte a second (a
slow or stalling server; /__fake/slow?every=0.2 for another pace); POST /__fake/fast ends that.

    python3 tests/support/fake_jellyfin.py [port]
"""
import json
import os
import re
import socket
import subprocess
import tempfile
import struct
import sys
import threading
import time
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'fixtures', 'jellyfin')


def fixture(name):
    with open(os.path.join(FIXTURES, name), 'rb') as f:
        return f.read()


MOVIES_ID = 'f137a2dd21bbc1b99aa5c0f6bf02a805'
SHOWS_ID = 'a656b907eb3a73532e40e44b968d0225'
TICKS_PER_MINUTE = 600000000


def user_data(played=False, position=0, unplayed=None):
    data = {'PlaybackPositionTicks': position, 'PlayCount': 1 if played else 0, 'IsFavorite': False,
            'Played': played}
    if unplayed is not None:
        data['UnplayedItemCount'] = unplayed
    return data


def make_catalog():
    items = {}
    for n in range(1, 31):
        movie_id = 'movie%04d' % n
        items[movie_id] = {'Id': movie_id, 'Name': 'Film %02d' % n, 'Type': 'Movie', 'ParentId': MOVIES_ID,
                           'ProductionYear': 1990 + n, 'RunTimeTicks': (80 + n) * TICKS_PER_MINUTE,
                           'CommunityRating': 5 + (n % 5), 'Overview': 'The story of film %d.' % n,
                           'DateCreated': '2024-05-%02dT10:00:00.0000000Z' % n,
                           'PrimaryImageAspectRatio': 0.6666666666666666, 'ImageTags': {'Primary': 'p%d' % n},
                           'UserData': user_data(position=(n % 7 == 0) * 20 * TICKS_PER_MINUTE)}
    for s, name in enumerate(['Harbour Lights', 'The Long Road', 'Northern Skies'], start=1):
        series_id = 'series%d' % s
        items[series_id] = {'Id': series_id, 'Name': name, 'Type': 'Series', 'ParentId': SHOWS_ID,
                            'ProductionYear': 2015 + s, 'Overview': 'A series about %s.' % name.lower(),
                            'DateCreated': '2024-06-%02dT10:00:00.0000000Z' % s, 'CommunityRating': 8.1,
                            'PrimaryImageAspectRatio': 0.6666666666666666, 'ImageTags': {'Primary': 's%d' % s},
                            'BackdropImageTags': ['b%d' % s], 'UserData': user_data(unplayed=0)}
        for season in range(1, 4):
            season_id = '%s-s%d' % (series_id, season)
            items[season_id] = {'Id': season_id, 'Name': 'Season %d' % season, 'Type': 'Season',
                                'IndexNumber': season, 'ParentId': series_id, 'SeriesId': series_id,
                                'SeriesName': name, 'UserData': user_data()}
            for episode in range(1, 5):
                episode_id = '%s-e%d' % (season_id, episode)
                items[episode_id] = {'Id': episode_id, 'Name': 'Chapter %d' % episode, 'Type': 'Episode',
                                     'IndexNumber': episode, 'ParentIndexNumber': season, 'ParentId': season_id,
                                     'SeasonId': season_id, 'SeriesId': series_id, 'SeriesName': name,
                                     'RunTimeTicks': 44 * TICKS_PER_MINUTE, 'Overview': 'Episode %d.' % episode,
                                     'DateCreated': '2024-07-01T10:00:00.0000000Z',
                                     'PrimaryImageAspectRatio': 1.7777777777777777,
                                     'ImageTags': {'Primary': 'e'}, 'UserData': user_data()}
    return items


CATALOG = make_catalog()
LOCK = threading.Lock()


def children(kind, parent):
    return [i for i in CATALOG.values() if i['Type'] == kind and i.get('ParentId') == parent]


def episodes_of(series_id, season_id=None):
    found = [i for i in CATALOG.values() if i['Type'] == 'Episode' and i['SeriesId'] == series_id
             and (season_id is None or i['SeasonId'] == season_id)]
    return sorted(found, key=lambda i: (i['ParentIndexNumber'], i['IndexNumber']))


def refresh_marks():
    """Keeps the season and series marks in step with their episodes."""
    for item in CATALOG.values():
        if item['Type'] == 'Season':
            below = episodes_of(item['SeriesId'], item['Id'])
            item['UserData']['Played'] = all(e['UserData']['Played'] for e in below)
        elif item['Type'] == 'Series':
            below = episodes_of(item['Id'])
            item['UserData']['UnplayedItemCount'] = sum(not e['UserData']['Played'] for e in below)


refresh_marks()


def page(items, total=None):
    return json.dumps({'Items': items, 'TotalRecordCount': len(items) if total is None else total,
                       'StartIndex': 0}).encode()


def png(seed):
    """A 60x90 picture in a colour of its own for each address."""
    shade = zlib.crc32(seed.encode())
    rgb = bytes([((shade >> 16) & 0x7f) + 40, ((shade >> 8) & 0x7f) + 40, (shade & 0x7f) + 40])
    width, height = 60, 90
    rows = b''.join(b'\x00' + rgb * width for _ in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xffffffff)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))


def next_up_of(series_id):
    for episode in episodes_of(series_id):
        if not episode['UserData']['Played']:
            return [episode]
    return []


def catalog_get(path, query):
    """The answer to a catalogue GET: (status, body, content type), or None for an unknown path."""
    one = lambda name: (query.get(name) or [None])[0]
    parts = path.strip('/').split('/')
    if '/Images/' in path:
        return 200, png(path), 'image/png'
    if path == '/Items/Latest':
        parent = one('parentId')
        found = [i for i in CATALOG.values() if i['Type'] in ('Movie', 'Series')
                 and (parent is None or i['ParentId'] == parent)]
        found.sort(key=lambda i: i['DateCreated'], reverse=True)
        return 200, json.dumps(found[:12]).encode(), None
    if path == '/UserItems/Resume':
        parent = one('parentId')
        found = [i for i in CATALOG.values() if i['UserData']['PlaybackPositionTicks'] > 0
                 and (parent is None or i['ParentId'] == parent or i.get('SeriesId') == parent)]
        return 200, page(found), None
    if path == '/Shows/NextUp':
        series, parent = one('seriesId'), one('parentId')
        found = []
        for s in [series] if series else [i['Id'] for i in CATALOG.values() if i['Type'] == 'Series'
                                          and (parent is None or i['ParentId'] == parent)]:
            found += next_up_of(s)
        return 200, page(found), None
    if path == '/Genres':
        names = ['Adventure', 'Drama', 'Comedy', 'Science Fiction']
        return 200, page([{'Id': 'genre%d' % n, 'Name': name, 'Type': 'Genre'} for n, name in enumerate(names)]), None
    if path == '/Items':
        parent = one('parentId')
        kinds = (one('includeItemTypes') or 'Movie,Series').split(',')
        found = [i for i in CATALOG.values() if i['Type'] in kinds and (parent is None or i['ParentId'] == parent)]
        term = one('searchTerm')
        if term:
            found = [i for i in found if term.lower() in i['Name'].lower()]
        if 'IsUnplayed' in (one('filters') or ''):
            found = [i for i in found if not i['UserData']['Played']]
        key = one('sortBy') or 'SortName'
        found.sort(key=lambda i: str(i.get({'SortName': 'Name'}.get(key, key), '')),
                   reverse=one('sortOrder') == 'Descending')
        start, limit = int(one('startIndex') or 0), one('limit')
        chosen = found[start:] if limit is None else found[start:start + int(limit)]
        return 200, page(chosen, len(found)), None
    if len(parts) == 3 and parts[0] == 'Shows' and parts[2] == 'Seasons':
        return 200, page([i for i in CATALOG.values() if i['Type'] == 'Season' and i['SeriesId'] == parts[1]]), None
    if len(parts) == 3 and parts[0] == 'Shows' and parts[2] == 'Episodes':
        return 200, page(episodes_of(parts[1], one('seasonId'))), None
    if len(parts) == 2 and parts[0] == 'Items' and parts[1] in CATALOG:
        return 200, json.dumps(CATALOG[parts[1]]).encode(), None
    return None


def catalog_mark(method, path):
    """POST or DELETE of a played or favourite mark; its user data, or None for an unknown path."""
    parts = path.strip('/').split('/')
    if len(parts) != 2 or parts[0] not in ('UserPlayedItems', 'UserFavoriteItems') or parts[1] not in CATALOG:
        return None
    item = CATALOG[parts[1]]
    on = method == 'POST'
    targets = [item]
    if item['Type'] == 'Season':
        targets += episodes_of(item['SeriesId'], item['Id'])
    elif item['Type'] == 'Series':
        targets += episodes_of(item['Id'])
    for target in targets:
        target['UserData']['Played' if parts[0] == 'UserPlayedItems' else 'IsFavorite'] = on
    refresh_marks()
    return json.dumps(item['UserData']).encode()


CLIP = {}


def clip():
    """The bytes of the 20 s test clip every film plays, made once."""
    with LOCK:
        if 'bytes' not in CLIP:
            folder = tempfile.mkdtemp(prefix='fake-jellyfin-')
            path = os.path.join(folder, 'clip.mp4')
            subprocess.run(['ffmpeg', '-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i',
                            'testsrc=size=320x180:rate=10:duration=20', '-f', 'lavfi', '-i',
                            'sine=frequency=440:duration=20', '-c:v', 'libx264', '-pix_fmt', 'yuv420p',
                            '-c:a', 'aac', '-shortest', path], check=True)
            with open(path, 'rb') as f:
                CLIP['bytes'] = f.read()
        return CLIP['bytes']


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

    def stream(self):
        content = clip()
        start, end = 0, len(content) - 1
        wanted = re.match(r'bytes=(\d*)-(\d*)$', self.headers.get('Range') or '')
        if wanted and wanted.group(1):
            start = int(wanted.group(1))
            if wanted.group(2):
                end = min(end, int(wanted.group(2)))
            if start >= len(content):
                self.send_response(416)
                self.send_header('Content-Range', 'bytes */%d' % len(content))
                self.send_header('Content-Length', '0')
                self.end_headers()
                return
        self.send_response(206 if wanted and wanted.group(1) else 200)
        self.send_header('Content-Type', 'video/mp4')
        self.send_header('Accept-Ranges', 'bytes')
        if wanted and wanted.group(1):
            self.send_header('Content-Range', 'bytes %d-%d/%d' % (start, end, len(content)))
        self.send_header('Content-Length', str(end - start + 1))
        self.end_headers()
        if self.command != 'HEAD':
            self.wfile.write(content[start:end + 1])

    def do_HEAD(self):
        if re.match(r'^/Videos/[^/]+/stream', urlsplit(self.path).path):
            return self.stream()
        return self.answer(404)

    def do_GET(self):
        path = urlsplit(self.path).path
        if self.refused():
            return self.answer(401)
        if re.match(r'^/Videos/[^/]+/stream', path):
            return self.stream()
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
        with LOCK:
            found = catalog_get(path, parse_qs(urlsplit(self.path).query))
        if found:
            status, body, kind = found
            return self.answer(status, body, kind or 'application/json; charset=utf-8')
        return self.answer(404)

    def do_DELETE(self):
        if self.refused():
            return self.answer(401)
        with LOCK:
            found = catalog_mark('DELETE', urlsplit(self.path).path)
        return self.answer(200, found) if found else self.answer(404)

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
        with LOCK:
            found = catalog_mark('POST', path)
        if found:
            return self.answer(200, found)
        if path == '/Sessions/Playing/Stopped':
            try:
                sent = json.loads(data or b'{}')
            except ValueError:
                return self.answer(400)
            with LOCK:
                item = CATALOG.get(sent.get('ItemId'))
                if item is not None:
                    item['UserData']['PlaybackPositionTicks'] = int(sent.get('PositionTicks') or 0)
            print('REPORTED %s %s' % (sent.get('ItemId'), sent.get('PositionTicks')), flush=True)
            return self.answer(204)
        if path.startswith('/Sessions/Playing'):
            return self.answer(204)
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
