# Sourced by the demo and the benchmarks: start_local_nginx WORK ROOT [DIRECTIVE...]
# serves ROOT on a free port of 127.0.0.1 with everything nginx writes in
# WORK, adds the DIRECTIVEs to the server block, sets NGINX_PORT and stops
# nginx when the calling script exits. The access log WORK/access.log holds
# the bytes sent per request, one number a line.
start_local_nginx() {
  local work=$1 root=$2; shift 2
  mkdir -p "$work/tmp"
  NGINX_PORT=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  local user=""
  # nginx refuses to run its workers as root unless told so.
  [ "$(id -u)" -ne 0 ] || user="user root;"
  cat > "$work/nginx.conf" <<CONF
$user
worker_processes 2;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 256; }
http {
    client_body_temp_path $work/tmp/body;
    proxy_temp_path $work/tmp/proxy;
    fastcgi_temp_path $work/tmp/fastcgi;
    uwsgi_temp_path $work/tmp/uwsgi;
    scgi_temp_path $work/tmp/scgi;
    log_format bytes '\$body_bytes_sent';
    access_log $work/access.log bytes;
    default_type application/octet-stream;
    sendfile on;
    gzip off;
    server {
        listen 127.0.0.1:$NGINX_PORT;
        root $root;
        location / { }
        $*
    }
}
CONF
  LOCAL_NGINX_PID_FILE="$work/nginx.pid"
  trap stop_local_nginx EXIT
  trap 'exit 130' INT TERM
  nginx -c "$work/nginx.conf" -p "$work"
}

stop_local_nginx() {
  if [ -n "${LOCAL_NGINX_PID_FILE:-}" ] && [ -f "$LOCAL_NGINX_PID_FILE" ]; then
    kill "$(cat "$LOCAL_NGINX_PID_FILE")" 2>/dev/null || true
  fi
}
