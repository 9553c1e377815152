#!/usr/bin/env python3
"""A small HTTPS server on 127.0.0.1 for the service-check tests.

usage: https_server.py CERT KEY    (prints "PORT <n>" once listening)

The first path segment picks the answer: ok-true, ok-false, missing, fail, 500, html, truncated (the
connection closes before the declared length), short-xml (a complete reply whose XML stops early),
untidy, hang (never answers), redirect (302 to ok-true), echo (method, path, headers and body as text),
endless (a 200 answer that streams without end, stopped after 64 MiB or when the client goes).
"""
import http.server
import ssl
import sys
import threading

ANSWERS = {
    "ok-true": '<?xml version="1.0"?>\n<rsp stat="ok">\n  <service_availability>\n'
               '    <is_available>true</is_available>\n  </service_availability>\n</rsp>\n',
    "ok-false": '<rsp stat="ok"><service_availability><is_available>false</is_available>'
                '</service_availability></rsp>',
    "missing": '<rsp stat="ok"><service_info name="x"/></rsp>',
    "fail": '<rsp stat="fail"><err code="112" msg="Method not found"/></rsp>',
    "html": '<!DOCTYPE html><html><head><title>Error</title></head><body><p>Oops &nbsp; <br></body></html>',
    "short-xml": '<rsp stat="ok"><service_availability><is_avail',
    "untidy": '<rsp stat=ok><service_availability><is_available>true & more<br></service_availability>',
}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body, content_type="text/xml", extra=()):
        data = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        mode = self.path.lstrip("/").split("/", 1)[0].split("?", 1)[0]
        if mode in ANSWERS:
            self.reply(200, ANSWERS[mode])
        elif mode == "500":
            self.reply(500, "<html><body>Internal Server Error</body></html>", "text/html")
        elif mode == "truncated":
            self.send_response(200)
            self.send_header("Content-Type", "text/xml")
            self.send_header("Content-Length", "4000")
            self.end_headers()
            self.wfile.write(ANSWERS["ok-true"].encode())
            self.wfile.flush()
            self.close_connection = True
        elif mode == "hang":
            threading.Event().wait(60)
        elif mode == "endless":
            self.send_response(200)
            self.send_header("Content-Type", "text/xml")
            self.end_headers()
            chunk = b"<rsp>" + b" " * 65531
            try:
                for _ in range(1024):
                    self.wfile.write(chunk)
            except OSError:
                pass
            self.close_connection = True
        elif mode == "redirect":
            target = self.path.replace("/redirect/", "/ok-true/", 1)
            self.reply(302, "", "text/plain", [("Location", target)])
        elif mode == "echo":
            lines = ["METHOD " + self.command, "PATH " + self.path]
            lines += ["%s: %s" % (k, v) for k, v in self.headers.items()]
            length = int(self.headers.get("Content-Length", "0"))
            if length:
                lines.append("BODY " + self.rfile.read(length).decode("utf-8", "replace"))
            self.reply(200, "\n".join(lines) + "\n", "text/plain")
        else:
            self.reply(404, "not found", "text/plain")

    do_POST = do_GET


def main():
    cert, key = sys.argv[1], sys.argv[2]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    # Ends with the test: the parent closes our standard input.
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdin.read()


if __name__ == "__main__":
    main()
