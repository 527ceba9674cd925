#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Serves a folder over HTTPS on 127.0.0.1 for the update check tests.

Usage: https_server.py ROOT CERT KEY; prints the port, then serves until
killed. Beside a file FILE:
- FILE.cut: its full length is announced, only its first half is written,
  then the connection is closed;
- FILE.drip (holding seconds): its length is announced and it is written one
  byte at a time, each after that many seconds;
- FILE.chunked (holding a byte count): instead of FILE's bytes, that many
  bytes are sent chunked, with no length announced.
"""
import http.server
import os
import ssl
import sys
import time

root, cert, key = sys.argv[1:4]


class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=root, **kwargs)

    def log_message(self, *args):
        pass

    def do_GET(self):
        try:
            self.serve()
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            self.close_connection = True

    def serve(self):
        path = self.translate_path(self.path)
        if os.path.isfile(path) and os.path.exists(path + ".drip"):
            with open(path + ".drip") as f:
                pause = float(f.read())
            with open(path, "rb") as f:
                data = f.read()
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            for i in range(len(data)):
                time.sleep(pause)
                self.wfile.write(data[i : i + 1])
                self.wfile.flush()
            return
        if os.path.isfile(path) and os.path.exists(path + ".chunked"):
            with open(path + ".chunked") as f:
                left = int(f.read())
            self.wfile.write(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n")
            piece = b"P" * 65536
            while left > 0:
                n = min(left, len(piece))
                self.wfile.write(b"%x\r\n" % n + piece[:n] + b"\r\n")
                left -= n
            self.wfile.write(b"0\r\n\r\n")
            self.wfile.flush()
            self.close_connection = True
            return
        if os.path.isfile(path) and os.path.exists(path + ".cut"):
            with open(path, "rb") as f:
                data = f.read()
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data[: len(data) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        super().do_GET()


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
