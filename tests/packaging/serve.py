#!/usr/bin/env python3
"""Serves a folder on a free loopback port for the update test: <folder>/version.json as
/api/version, every other file by its name. Writes the port to <port file> once listening and
appends "<path> <User-Agent>" for each request to <log file>.

    serve.py <folder> <port file> <log file>
"""
import http.server
import os
import sys

folder, port_file, log_file = sys.argv[1:4]


class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=folder, **kwargs)

    def do_GET(self):
        with open(log_file, "a", encoding="utf-8") as log:
            log.write(f"{self.path} {self.headers.get('User-Agent', '')}\n")
        if self.path == "/api/version":
            self.path = "/version.json"
        super().do_GET()

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(port_file + ".part", "w", encoding="utf-8") as out:
    out.write(f"{server.server_address[1]}\n")
os.rename(port_file + ".part", port_file)
server.serve_forever()
