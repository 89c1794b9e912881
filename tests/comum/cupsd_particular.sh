#!/usr/bin/env bash
# Um cupsd particular para os testes, sem tocar no do sistema: pasta de configuração, porta e soquete próprios
# numa pasta dada, e uma fila crua padrão "tarvio-cupom" cujo dispositivo é um backend de captura que grava os
# bytes de cada trabalho em <pasta>/saida/job-<id>.bin (e trava enquanto <pasta>/saida/trava existir).
# Uso: source cupsd_particular.sh; iniciar_cupsd <pasta> (deixa CUPSD_PID e CUPS_SERVER; 77 = sem CUPS aqui).
# Quem chama encerra o CUPSD_PID.

# cupsd, lpadmin e cupsreject ficam em /usr/sbin, fora do PATH de um usuário comum: sem isso os testes de
# CUPS se pulariam sozinhos para quem não é root.
export PATH="$PATH:/usr/sbin"

cupsd_ausente() {
  ! command -v cupsd >/dev/null || ! command -v lpadmin >/dev/null || ! command -v lp >/dev/null
}

iniciar_cupsd() {
  local tmp=$1 cupsd porta="" p
  cupsd=$(command -v cupsd)
  mkdir -p "$tmp/etc" "$tmp/spool" "$tmp/cache" "$tmp/state" "$tmp/log" "$tmp/tmp" "$tmp/bin/backend" \
    "$tmp/bin/daemon" "$tmp/saida" "$tmp/home"
  chmod 700 "$tmp/tmp"
  ln -sf /usr/lib/cups/daemon/cups-exec "$tmp/bin/daemon/cups-exec"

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
  for _ in $(seq 1 50); do
    p=$((20000 + RANDOM % 20000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
      porta=$p
      break
    fi
  done
  [ -n "$porta" ] || { echo "nenhuma porta livre"; return 1; }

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
SystemGroup $(id -gn)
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
  CUPSD_PID=$!

  export CUPS_SERVER="$tmp/cups.sock"
  export HOME="$tmp/home" # sem lpoptions nem client.conf do usuário
  unset LPDEST PRINTER
  # A frase do lpstat vem traduzida com LC_ALL=pt_BR (quando a máquina tem o locale): lida em C.
  for _ in $(seq 1 100); do
    LC_ALL=C lpstat -r 2>/dev/null | grep -q "is running" && break
    kill -0 "$CUPSD_PID" 2>/dev/null || { cat "$tmp/log/error_log" 2>/dev/null; echo "cupsd não subiu"; return 1; }
    sleep 0.1
  done
  LC_ALL=C lpstat -r | grep -q "is running" || { tail -n 30 "$tmp/log/error_log" 2>/dev/null; echo "cupsd não respondeu"; return 1; }

  # Fila crua (sem PPD): o aviso de fila crua obsoleta não interessa.
  lpadmin -p tarvio-cupom -v "tarviocap:$tmp/saida" -E -o printer-error-policy=abort-job 2>"$tmp/lpadmin.txt" ||
    { cat "$tmp/lpadmin.txt"; return 1; }
  lpadmin -d tarvio-cupom
}
