#!/usr/bin/env bash
# Integração com um CUPS de verdade, sem tocar no do sistema: um cupsd particular (pasta de configuração,
# porta e soquete próprios, numa pasta temporária), uma fila crua cujo dispositivo é o nosso backend de
# captura, e o programa de teste imprimindo por Imprimir. Uso: cups_test.sh <programa> <pasta de gabaritos>
set -euo pipefail
programa=$1
gabaritos=${2:-}

source "$(dirname "$0")/../comum/cupsd_particular.sh"
if cupsd_ausente; then
  echo "cupsd/lpadmin ausentes (scripts/deps.sh instala cups-daemon e cups-client): teste pulado"
  exit 77
fi

tmp=$(mktemp -d /tmp/tarvio-cups.XXXXXX)
CUPSD_PID=""
limpar() {
  if [ -n "$CUPSD_PID" ]; then
    kill "$CUPSD_PID" 2>/dev/null || true
    wait "$CUPSD_PID" 2>/dev/null || true
  fi
  rm -rf "$tmp"
}
trap limpar EXIT

iniciar_cupsd "$tmp"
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
