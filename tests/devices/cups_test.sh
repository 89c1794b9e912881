#!/usr/bin/env bash
# Integração com um CUPS de verdade, sem tocar no do sistema: um cupsd particular (pasta de configuração,
# porta e soquete próprios, numa pasta temporária), uma fila crua cujo dispositivo é o nosso backend de
# captura, e o programa de teste imprimindo por Imprimir. Uso: cups_test.sh <programa> <pasta de gabaritos>
set -euo pipefail
programa=$1
gabaritos=${2:-}

cupsd=$(command -v cupsd || echo /usr/sbin/cupsd)
export PATH="$PATH:/usr/sbin"
if [ ! -x "$cupsd" ] || ! command -v lpadmin >/dev/null || ! command -v lp >/dev/null; then
  echo "cupsd/lpadmin ausentes (scripts/deps.sh instala cups-daemon e cups-client): teste pulado"
  exit 77
fi

tmp=$(mktemp -d /tmp/tarvio-cups.XXXXXX)
pid=""
limpar() {
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$tmp"
}
trap limpar EXIT

mkdir -p "$tmp/etc" "$tmp/spool" "$tmp/cache" "$tmp/state" "$tmp/log" "$tmp/tmp" "$tmp/bin/backend" \
  "$tmp/bin/daemon" "$tmp/saida" "$tmp/home"
chmod 700 "$tmp/tmp"
ln -s /usr/lib/cups/daemon/cups-exec "$tmp/bin/daemon/cups-exec"

# Backend de captura: grava os bytes de cada trabalho em saida/job-<id>.bin; trava enquanto saida/trava existir.
cat >"$tmp/bin/backend/tarviocap" <<'EOB'
#!/bin/sh
if [ $# -eq 0 ]; then
  echo 'direct tarviocap "Unknown" "Captura do Tarvio"'
  exit 0
fi
pasta=${DEVICE_URI#tarviocap:}
while [ -e "$pasta/trava" ]; do sleep 0.1; done
if [ -n "$6" ]; then cat "$6"; else cat; fi >"$pasta/job-$1.tmp"
mv "$pasta/job-$1.tmp" "$pasta/job-$1.bin"
EOB
# 0700: o cupsd roda o backend com o usuário dele (root no CI), que pode gravar na pasta temporária.
chmod 700 "$tmp/bin/backend/tarviocap"

# Porta livre perto de uma base aleatória; o soquete é o que os clientes usam.
porta=""
for _ in $(seq 1 50); do
  p=$((20000 + RANDOM % 20000))
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
    porta=$p
    break
  fi
done
[ -n "$porta" ] || { echo "nenhuma porta livre"; exit 1; }

usuario=$(id -un)
grupo=$(id -gn)
cat >"$tmp/etc/cups-files.conf" <<EOC
ServerRoot $tmp/etc
RequestRoot $tmp/spool
CacheDir $tmp/cache
StateDir $tmp/state
TempDir $tmp/tmp
ServerBin $tmp/bin
DataDir /usr/share/cups
AccessLog $tmp/log/access_log
ErrorLog $tmp/log/error_log
PageLog $tmp/log/page_log
SystemGroup $grupo
FileDevice No
Sandboxing Relaxed
EOC
cat >"$tmp/etc/cupsd.conf" <<EOC
Listen 127.0.0.1:$porta
Listen $tmp/cups.sock
LogLevel debug
Browsing No
WebInterface No
DefaultAuthType None
ErrorPolicy abort-job
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOC
chmod 640 "$tmp/etc/cupsd.conf" "$tmp/etc/cups-files.conf"

"$cupsd" -f -c "$tmp/etc/cupsd.conf" -s "$tmp/etc/cups-files.conf" &
pid=$!

export CUPS_SERVER="$tmp/cups.sock"
export HOME="$tmp/home" # sem lpoptions nem client.conf do usuário
unset LPDEST PRINTER
for _ in $(seq 1 100); do
  lpstat -r 2>/dev/null | grep -q "is running" && break
  kill -0 "$pid" 2>/dev/null || { cat "$tmp/log/error_log" 2>/dev/null; echo "cupsd não subiu"; exit 1; }
  sleep 0.1
done
lpstat -r | grep -q "is running" || { tail -n 30 "$tmp/log/error_log" 2>/dev/null; echo "cupsd não respondeu"; exit 1; }

# Fila crua (sem PPD): o aviso de fila crua obsoleta não interessa.
lpadmin -p tarvio-cupom -v "tarviocap:$tmp/saida" -E -o printer-error-policy=abort-job 2>"$tmp/lpadmin.txt" ||
  { cat "$tmp/lpadmin.txt"; exit 1; }
lpadmin -d tarvio-cupom
# Fila que recusa trabalhos (desativada para novos pedidos).
lpadmin -p tarvio-recusa -v "tarviocap:$tmp/saida" -E 2>/dev/null
cupsreject tarvio-recusa
lpstat -v

export TARVIO_CUPS_SAIDA="$tmp/saida"
export TARVIO_CUPS_GABARITOS="$gabaritos"
status=0
"$programa" || status=$?
if [ $status -ne 0 ]; then
  echo "---- error_log do cupsd particular ----"
  tail -n 60 "$tmp/log/error_log" || true
fi
exit $status
