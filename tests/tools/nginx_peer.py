"""A private nginx on 127.0.0.1 for the download tests, on the Linux host."""
import os
import shutil
import signal
import socket
import subprocess
import time

NGINX = shutil.which("nginx") or next((p for p in ("/usr/sbin/nginx", "/sbin/nginx") if os.path.exists(p)), None)


class Nginx:
    """nginx over root with its own prefix; the listening socket is inherited (NGINX variable)."""

    def __init__(self, prefix, root, port=0, tls=None):
        os.makedirs(os.path.join(prefix, "temp"), exist_ok=True)
        listener = socket.socket()
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("127.0.0.1", port))
        listener.listen(64)
        self.port = listener.getsockname()[1]
        self.log = os.path.join(prefix, "access.log")
        conf = os.path.join(prefix, "nginx.conf")
        temp = os.path.join(prefix, "temp")
        with open(conf, "w") as f:
            f.write(("user root;\n" if os.geteuid() == 0 else "") + """
worker_processes 1;
error_log %(p)s/error.log;
pid %(p)s/nginx.pid;
events { worker_connections 64; }
http {
  log_format probe '$request_method $uri "$http_range" "$http_authorization" "$http_x_client" $status';
  access_log %(log)s probe;
  client_body_temp_path %(t)s/body; proxy_temp_path %(t)s/proxy; fastcgi_temp_path %(t)s/fastcgi;
  uwsgi_temp_path %(t)s/uwsgi; scgi_temp_path %(t)s/scgi;
  server { listen 127.0.0.1:%(port)d%(ssl)s; root %(root)s; %(certs)s }
}
""" % {"p": prefix, "log": self.log, "t": temp, "port": self.port, "root": root, "ssl": " ssl" if tls else "",
       "certs": "ssl_certificate %s; ssl_certificate_key %s;" % tls if tls else ""})
        self.scheme = "https" if tls else "http"
        env = dict(os.environ, NGINX="%d;" % listener.fileno())
        self.process = subprocess.Popen([NGINX, "-p", prefix, "-c", conf, "-e", os.path.join(prefix, "error.log"),
                                         "-g", "daemon off;"], pass_fds=[listener.fileno()], env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        start_new_session=True)
        listener.close()
        for _ in range(500):
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                break
            except OSError:
                time.sleep(0.01)

    def url(self, path):
        return "%s://127.0.0.1:%d/%s" % (self.scheme, self.port, path)

    def requests(self):
        with open(self.log) as f:
            return f.read().splitlines()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=30)

    def kill(self):
        """Master and worker at once, connections cut."""
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait(timeout=30)
