#!/usr/bin/env python3
"""A throw-away FTP server on 127.0.0.1 for the tests: one user, read-only, over one folder.

Prints "PORT <n>" once it listens (port 0 asks the system for one), then serves until killed.
"""
import argparse
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.log import config_logging
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--root', required=True)
    parser.add_argument('--user', required=True)
    parser.add_argument('--password', required=True)
    parser.add_argument('--port', type=int, default=0)
    args = parser.parse_args()
    # A line per command would fill the pipe nobody reads, and the server would stall on it.
    config_logging(level=logging.WARNING)

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm='elr')
    handler = FTPHandler
    handler.authorizer = authorizer
    handler.passive_ports = None
    handler.banner = 'velmo test server'
    server = FTPServer(('127.0.0.1', args.port), handler)
    server.max_cons = 64
    print('PORT %d' % server.address[1], flush=True)
    sys.stdout.flush()
    server.serve_forever(handle_exit=True)


if __name__ == '__main__':
    main()
