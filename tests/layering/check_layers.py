#!/usr/bin/env python3
"""Fails when an include line or a QML import crosses the app's dependency direction.

platform includes nothing of the app; the media-server client only platform; core and the shared
widgets no feature; a feature no other feature; inside a feature, domain no data or presentation
and data no presentation. Run with the source tree as its argument; --self-test first proves on a
throw-away tree that each rule can fail.
"""
import os
import re
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
QML_IMPORT = re.compile(r'^\s*import\s+(Velmo\.\w+)')
# QML module of each feature (see the features' CMakeLists.txt).
FEATURE_MODULES = {'Velmo.Auth': 'auth', 'Velmo.Player': 'player', 'Velmo.Library': 'library',
                   'Velmo.Downloads': 'downloads', 'Velmo.Settings': 'settings'}
LAYERS = ('domain', 'data', 'presentation')


def where(path):
    """(area, feature, layer) of a path relative to src/."""
    parts = path.split('/')
    if parts[0] == 'platform':
        return ('platform', None, None)
    if parts[0] != 'app' or len(parts) < 2:
        return ('other', None, None)
    if parts[1] == 'features' and len(parts) > 2:
        layer = parts[3] if len(parts) > 3 and parts[3] in LAYERS else None
        return ('feature', parts[2], layer)
    if parts[1] in ('core', 'jellyfin_api', 'root'):
        return (parts[1], None, None)
    if parts[1] == 'shared':
        return ('shared', None, None)
    return ('app', None, None)


def include_violation(source, target):
    s_area, s_feature, s_layer = where(source)
    t_area, t_feature, t_layer = where(target)
    if s_area == 'platform' and target.startswith('app/'):
        return 'platform includes the app'
    if s_area == 'jellyfin_api' and t_area not in ('platform', 'jellyfin_api', 'other'):
        return 'the media-server client includes the app'
    if s_area in ('core', 'shared') and t_area in ('feature', 'root'):
        return s_area + ' includes a feature'
    if s_area == 'core' and t_area == 'shared':
        return 'core includes the shared widgets'
    if s_area == 'feature':
        if t_area == 'root':
            return 'a feature includes the app shell'
        if t_area == 'feature' and t_feature != s_feature:
            return 'feature ' + s_feature + ' includes feature ' + t_feature
        if t_area == 'feature' and s_layer and t_layer:
            if s_layer == 'domain' and t_layer in ('data', 'presentation'):
                return 'domain includes ' + t_layer
            if s_layer == 'data' and t_layer == 'presentation':
                return 'data includes presentation'
    return None


def import_violation(source, module):
    s_area, s_feature, _ = where(source)
    target_feature = FEATURE_MODULES.get(module)
    if module == 'Velmo.App' and s_area != 'root':
        return 'QML outside the app shell imports Velmo.App'
    if target_feature is None:
        return None
    if s_area in ('shared', 'core'):
        return s_area + ' QML imports ' + module
    if s_area == 'feature' and target_feature != s_feature:
        return 'feature ' + s_feature + ' QML imports ' + module
    return None


def violations(src_root):
    found = []
    for folder, _, files in os.walk(src_root):
        for name in files:
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, src_root).replace(os.sep, '/')
            is_cpp = name.endswith(('.h', '.cpp', '.in'))
            is_qml = name.endswith('.qml')
            if not (is_cpp or is_qml):
                continue
            with open(path, encoding='utf-8', errors='replace') as f:
                for number, line in enumerate(f, 1):
                    if is_cpp:
                        m = INCLUDE.match(line)
                        problem = m and include_violation(rel, m.group(1))
                    else:
                        m = QML_IMPORT.match(line)
                        problem = m and import_violation(rel, m.group(1))
                    if problem:
                        found.append('%s:%d: %s (%s)' % (rel, number, problem, line.strip()))
    return found


def self_test():
    cases = {
        'platform/a/x.h': '#include "app/core/y.h"',
        'app/jellyfin_api/x.h': '#include "app/core/sources/y.h"',
        'app/core/x.cpp': '#include "app/features/auth/presentation/y.h"',
        'app/core/z.cpp': '#include "app/shared/widgets/y.h"',
        'app/shared/widgets/x.h': '#include "app/features/player/data/y.h"',
        'app/features/library/data/x.h': '#include "app/features/player/domain/y.h"',
        'app/features/auth/domain/x.h': '#include "app/features/auth/data/y.h"',
        'app/features/auth/domain/w.h': '#include "app/features/auth/presentation/y.h"',
        'app/features/auth/data/x.h': '#include "app/features/auth/presentation/y.h"',
        'app/features/auth/presentation/x.h': '#include "app/root/y.h"',
        'app/features/library/presentation/X.qml': 'import Velmo.Player',
        'app/shared/widgets/X.qml': 'import Velmo.Auth',
    }
    allowed = {
        'app/features/auth/presentation/ok.h': '#include "app/features/auth/data/y.h"',
        'app/features/auth/data/ok.h': '#include "app/core/sources/y.h"',
        'app/root/ok.h': '#include "app/features/player/data/y.h"',
        'app/features/library/presentation/Ok.qml': 'import Velmo.Widgets',
    }
    with tempfile.TemporaryDirectory() as root:
        for rel, line in list(cases.items()) + list(allowed.items()):
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'w') as f:
                f.write(line + '\n')
        reported = {v.split(':')[0] for v in violations(root)}
    missed = sorted(set(cases) - reported)
    wrong = sorted(reported & set(allowed))
    if missed or wrong:
        print('self-test failed; not caught: %s; wrongly reported: %s' % (missed, wrong))
        return False
    return True


def main(argv):
    args = [a for a in argv[1:] if a != '--self-test']
    if '--self-test' in argv and not self_test():
        return 1
    if not args:
        print('usage: check_layers.py [--self-test] <src folder>')
        return 2
    found = violations(args[0])
    for line in found:
        print(line)
    if found:
        print('%d include(s) cross the dependency direction' % len(found))
        return 1
    print('every include follows the dependency direction')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
