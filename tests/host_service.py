#!/usr/bin/env python3
"""Runs one test program with a host service beside it.

A Windows suite under Wine cannot start the Linux programs it tests against (nginx,
python3 peers, Info-ZIP, openssl). This launcher listens on an ephemeral port of
127.0.0.1, which Wine shares, puts "<port> <token>" into NORB_HOST_SERVICE and runs
the program; tests/host_service.cpp then asks it, one request per connection, to

  run    {"command": sh command line}        -> exit status, standard output
  listen   {}                                 -> a listening socket on 127.0.0.1: id, port
  unlisten {"socket"}                         -> that socket closed
  start    {"argv", "env", "first_line", "socket", "socket_env"}
                                              -> a process id and, with first_line, the
                                                 first line it printed; with socket, the
                                                 process inherits that listening socket,
                                                 its descriptor in env[socket_env] as "<fd>;"
  wait     {"id"}                             -> its exit status once it ends by itself, and
                                                 what it printed after the first line
  stop     {"id"}                             -> SIGTERM, wait; its exit status

Every request is one JSON line carrying the token; the answer is "<a> <b> <length>\\n"
and length bytes. Whatever the program leaves running is stopped when it ends.
  host_service.py <program> [arguments...]
"""
import concurrent.futures
import ctypes
import json
import os
import secrets
import signal
import socket
import subprocess
import sys
import threading

PR_SET_PDEATHSIG = 1
REQUEST_LIMIT = 1 << 20


def die_with_parent():
    # A killed launcher takes its programs along. The signal comes when the thread that
    # started the program ends, so background programs are started from one thread
    # that lives as long as the service.
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


class Service:
    def __init__(self, token):
        self.token = token
        self.lock = threading.Lock()
        self.next_id = 1
        self.processes = {}
        self.sockets = {}
        self.starter = concurrent.futures.ThreadPoolExecutor(max_workers=1)

    def new_id(self):
        with self.lock:
            n = self.next_id
            self.next_id += 1
            return n

    def run(self, request):
        done = subprocess.run(["/bin/sh", "-c", request["command"]], stdout=subprocess.PIPE,
                              stdin=subprocess.DEVNULL, preexec_fn=die_with_parent)
        return done.returncode, 0, done.stdout

    def listen(self, request):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.bind(("127.0.0.1", 0))
        s.listen(511)
        n = self.new_id()
        with self.lock:
            self.sockets[n] = s
        return n, s.getsockname()[1], b""

    def start(self, request):
        env = dict(os.environ)
        env.pop("NORB_HOST_SERVICE", None)
        env.update(request.get("env", {}))
        keep = ()
        if "socket" in request:
            with self.lock:
                listener = self.sockets[request["socket"]]
            keep = (listener.fileno(),)
            env[request["socket_env"]] = "%d;" % listener.fileno()
        first_line = request.get("first_line", False)
        process = self.starter.submit(subprocess.Popen, request["argv"], env=env, pass_fds=keep,
                                      stdin=subprocess.DEVNULL, stdout=subprocess.PIPE if first_line else None,
                                      preexec_fn=die_with_parent).result()
        line = process.stdout.readline() if first_line else b""
        n = self.new_id()
        with self.lock:
            self.processes[n] = process
        return n, 0, line.rstrip(b"\n")

    def unlisten(self, request):
        with self.lock:
            listener = self.sockets.pop(request["socket"], None)
        if listener:
            listener.close()
        return 0, 0, b""

    def wait(self, request):
        with self.lock:
            process = self.processes.pop(request["id"], None)
        if process is None:
            return -1, 0, b""
        rest = process.stdout.read() if process.stdout else b""
        return process.wait(), 0, rest

    def stop(self, request):
        with self.lock:
            process = self.processes.pop(request["id"], None)
        if process is None:
            return -1, 0, b""
        return stop_process(process), 0, b""

    def serve(self, connection):
        with connection:
            data = b""
            while not data.endswith(b"\n") and len(data) < REQUEST_LIMIT:
                piece = connection.recv(65536)
                if not piece:
                    return
                data += piece
            request = json.loads(data)
            if request.get("token") != self.token:
                return
            op = {"run": self.run, "listen": self.listen, "unlisten": self.unlisten, "start": self.start,
                  "wait": self.wait, "stop": self.stop}[request["op"]]
            a, b, payload = op(request)
            connection.sendall(b"%d %d %d\n" % (a, b, len(payload)) + payload)

    def close(self):
        with self.lock:
            processes = list(self.processes.values())
            sockets = list(self.sockets.values())
            self.processes.clear()
            self.sockets.clear()
        for process in processes:
            stop_process(process)
        for s in sockets:
            s.close()
        self.starter.shutdown()


def stop_process(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
    if process.stdout:
        process.stdout.close()
    return process.wait()


def main():
    token = secrets.token_hex(16)
    service = Service(token)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)

    def accept_loop():
        while True:
            try:
                connection, _ = listener.accept()
            except OSError:
                return
            threading.Thread(target=service.serve, args=(connection,), daemon=True).start()

    threading.Thread(target=accept_loop, daemon=True).start()
    env = dict(os.environ, NORB_HOST_SERVICE="%d %s" % (listener.getsockname()[1], token))
    program = subprocess.Popen(sys.argv[1:], env=env)
    signal.signal(signal.SIGTERM, lambda *_: program.terminate())
    status = program.wait()
    service.close()
    listener.close()
    return status


if __name__ == "__main__":
    sys.exit(main())
