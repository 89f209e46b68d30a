#!/usr/bin/python3
"""The keyboard walk of keyboard_walk.sh: from sign-in to the third card of "Recently added" by
the arrows, a season marked watched with the Menu key, Escape back to home, search, the settings
and library management; then at 500x800 a library page's tabs (Genres and back), Tab once round
each. Every step prints the focused control; a focused control without a name or out of the
window, and a showing focusable element without a name or a role in any screen's tree, is a
problem. Exits 1 when there is one.

    keyboard_walk.py <window id> <server address> <output folder>
"""
import subprocess
import sys
import time

import pyatspi

WINDOW, SERVER, OUT = sys.argv[1:4]
SIZE = [1280, 720]
problems = []


def app():
    for candidate in pyatspi.Registry.getDesktop(0):
        if candidate and 'velmo' in (candidate.name or '').lower():
            return candidate
    sys.exit('the app is not on the accessibility bus')


def visit(visitor):
    """Calls visitor(node) for the app's showing nodes, depth first."""
    def walk(node, depth):
        try:
            state = node.getState()
        except Exception:
            return
        if depth > 1 and not state.contains(pyatspi.STATE_SHOWING):
            return
        visitor(node, state)
        for i in range(node.childCount):
            try:
                walk(node.getChildAtIndex(i), depth + 1)
            except Exception:
                pass
    walk(app(), 0)


def focused():
    found = [None]
    visit(lambda node, state: state.contains(pyatspi.STATE_FOCUSED) and found.__setitem__(0, node))
    return found[0]


def extents(node):
    return node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)


def describe(node):
    if node is None:
        return '(nothing)'
    box = extents(node)
    return '%s "%s" @%d,%d %dx%d' % (node.getRoleName(), node.name or '', box.x, box.y, box.width, box.height)


def key(name, wait=0.5):
    subprocess.run(['xdotool', 'key', '--clearmodifiers', name], check=True, stderr=subprocess.DEVNULL)
    time.sleep(wait)
    node = focused()
    flags = ''
    if node is not None:
        box = extents(node)
        if not (node.name or '').strip():
            flags += '  <-- NO NAME'
        if box.width <= 0 or box.x < -1 or box.y < -1 or box.x + box.width > SIZE[0] + 1 \
                or box.y + box.height > SIZE[1] + 1:
            flags += '  <-- OUT OF THE WINDOW'
        if flags:
            problems.append('after %s: %s%s' % (name, describe(node), flags))
    print('%-10s %s%s' % (name, describe(node), flags), flush=True)
    return node


def until(name, press='Tab', limit=16):
    """Presses `press` until the focused control is named `name`."""
    for _ in range(limit):
        node = focused()
        if node is not None and node.name == name:
            return node
        key(press)
    node = focused()
    if node is None or node.name != name:
        sys.exit('FAIL: %s did not reach "%s" (at %s)' % (press, name, describe(node)))
    return node


def typed(text):
    subprocess.run(['xdotool', 'type', '--delay', '40', text], check=True, stderr=subprocess.DEVNULL)
    time.sleep(0.3)


def shot(name):
    subprocess.run(['import', '-window', 'root', '-crop', '%dx%d+0+0' % tuple(SIZE), '%s/%s.png' % (OUT, name)],
                   check=True)


def tree(screen):
    """Every showing focusable element of the screen has a name and a role."""
    count = [0]

    def check(node, state):
        if not state.contains(pyatspi.STATE_FOCUSABLE):
            return
        count[0] += 1
        if not (node.name or '').strip() or node.getRoleName() in ('unknown', 'invalid', 'filler'):
            problems.append('%s: %s "%s" without a name or a role' % (screen, node.getRoleName(), node.name or ''))
    visit(check)
    print('  [%s: %d focusable elements in the tree]' % (screen, count[0]), flush=True)


def resize(width, height):
    SIZE[:] = [width, height]
    subprocess.run(['xdotool', 'windowsize', WINDOW, str(width), str(height)], check=True)
    time.sleep(1.5)


def expect(condition, text):
    if not condition:
        problems.append(text)
        print('  PROBLEM:', text, flush=True)


print('== sign-in (1280x720)')
shot('w01_sign_in')
key('Tab'), key('Return'), key('Return')
typed(SERVER)
key('Return', wait=2)
key('Tab'), typed('ana'), key('Tab'), typed('pw')
key('Return', wait=3)
shot('w02_home'), tree('home')

print('== the third card of "Recently added" by the arrows')
key('Tab'), key('Tab'), key('Down'), key('Down'), key('Right')
node = key('Right')
expect(node is not None and '3 of' in (node.name or ''), 'the third card is not focused')
shot('w03_recently_added_third')
key('Return', wait=2)
shot('w04_series'), tree('series detail')

print('== a season marked watched with the Menu key')
node = until('Season: Season 1', 'Tab', 4)
node = key('Menu')
expect(node is not None and node.getRoleName() == 'menu item', 'the Menu key opened no menu on its first entry')
shot('w05_season_menu')
key('Return', wait=1.5)
with open(OUT + '/server.log') as log:
    expect('POST /UserPlayedItems/series1-s1' in log.read(), 'the season was not marked watched')
shot('w06_season_marked')

print('== Escape back to home')
key('Escape', wait=1.5)
shot('w07_home_again')

print('== search, the settings and library management')
until('Home', 'shift+Tab'), key('Down'), key('Return', wait=1.5)
shot('w08_search'), tree('search')
until('Search', 'shift+Tab', 4), until('Settings', 'Down', 6), key('Return', wait=1.5)
shot('w09_settings'), tree('settings')
until('Manage libraries', 'Tab', 30), key('Return', wait=1.5)
shot('w10_library_management'), tree('library management')
key('Escape', wait=1.5)
until('Settings', 'shift+Tab', 30), until('Home', 'Up', 6), key('Return', wait=1.5)


def round_of_tab(start):
    """Tab until the focus comes back to `start`."""
    for _ in range(16):
        node = key('Tab')
        if node is not None and node.name == start:
            return
    expect(False, 'Tab did not come round to "%s"' % start)


print('== 500x800: a library page, Genres and back')
resize(500, 800)
shot('m01_home'), tree('home (narrow)')
until('Libraries', 'Tab', 12), key('Return', wait=1.5)
shot('m02_libraries'), tree('libraries')
key('Tab'), key('Return', wait=2)
shot('m03_library_overview'), tree('library overview')
round_of_tab(key('Tab').name)
until('Genres'), key('space', wait=1.5)
shot('m04_library_genres'), tree('library genres')
round_of_tab('Genres')
until('Overview', 'shift+Tab'), key('space', wait=1.5)
tree('library overview again')
round_of_tab('Overview')
until('Catalogue'), key('space', wait=1.5)
shot('m05_library_catalogue'), tree('library catalogue')
round_of_tab('Catalogue')
key('Escape', wait=1.5)
until('Settings', 'Tab', 20), key('Return', wait=1.5)
shot('m06_settings'), tree('settings (narrow)')

print()
print('PROBLEMS:' if problems else 'no problems found')
for problem in problems:
    print('  ', problem)
sys.exit(1 if problems else 0)
