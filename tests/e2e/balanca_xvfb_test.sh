#!/usr/bin/env bash
# A balança serial de ponta a ponta: o caixa de verdade com a balança de mentira numa pty (o simulador responde ao
# ENQ). Um produto pesado entra com o peso estável da balança; com o prato mexendo ("III") logo depois, o próximo
# produto pesado não leva o peso do anterior: espera o peso novo e entra com ele.
# O carrinho é visto de fora pelo diagnóstico TARVIO_DIAG_CARRINHO ("carrinho-diag.log").
# Uso: balanca_xvfb_test.sh <pasta dos binários> <CA> <semente> <pasta das capturas> <xfechar>
source "$(dirname "$0")/comum.sh"
export TARVIO_DIAG_CARRINHO=1
DIAG=$DADOS/carrinho-diag.log
QUADRO=$TMP/quadro
STX=$'\x02'
ETX=$'\x03'

printf '%s' "$STX  1.250$ETX" >"$QUADRO"
"$BIN_DIR/simulador-balanca" 9600 "$QUADRO" >"$TMP/sim.out" 2>&1 &
SPID=$!
trap 'kill "$SPID" 2>/dev/null; wait "$SPID" 2>/dev/null; encerrar' EXIT
esperar 50 test -s "$TMP/sim.out" || falha "o simulador da balança não abriu a pty"
PORTA=$(head -1 "$TMP/sim.out")
export TARVIO_PORTAS_SERIAIS=$PORTA

iniciar_tela
iniciar_backend
mkdir -p "$DADOS" && printf '001' >"$DADOS/caixa.txt"
printf '[balanca]\nativa=1\nporta=%s\nbaud=9600\nformato=8N1\nprotocolo=toledo\nherdou_antigo=1\n' "$PORTA" \
  >"$DADOS/config.ini"
iniciar_caixa
LOGIN=$JANELA
digitar_login "$CPF_CAIXA" "$SENHA_CAIXA"
esperar 300 venda_no_lugar || falha "a janela de venda não ficou à vista depois do login"
VENDA=$(janelas_visiveis)
xdotool type --window "$VENDA" --delay 20 "10000"
xdotool key --window "$VENDA" Return
turno_aberto() { ls "$DADOS"/turno-*.json >/dev/null 2>&1; }
esperar 300 turno_aberto || falha "o caixa não abriu o turno"
balanca_pedida() { [ -s "$QUADRO.pedidos" ]; }
esperar 300 balanca_pedida || falha "o caixa não pediu peso à balança"

# Banana prata (código 45), vendida por peso: entra com 1,250 kg.
xdotool type --window "$VENDA" --delay 20 "45"
xdotool key --window "$VENDA" Return
linhas() { [ -f "$DIAG" ] && [ "$(wc -l <"$DIAG")" -ge "$1" ]; }
esperar 100 linhas 1 || falha "o produto pesado não entrou"
grep -q " 1 1 45 prod-0045 1.250 16.91$" "$DIAG" || falha "peso errado: $(cat "$DIAG")"

# O prato mexe: a próxima banana não pode levar 1,250; espera o peso novo (0,480) e entra com ele.
printf '%s' "${STX}III$ETX" >"$QUADRO"
sleep 1.5
xdotool type --window "$VENDA" --delay 20 "45"
xdotool key --window "$VENDA" Return
sleep 4
[ "$(wc -l <"$DIAG")" -eq 1 ] || falha "entrou item com o prato mexendo: $(cat "$DIAG")"
printf '%s' "$STX  0.480$ETX" >"$QUADRO"
esperar 100 linhas 2 || falha "o peso novo não entrou"
capturar balanca-peso
grep -q " 2 2 45 prod-0045 0.480 16.91$" "$DIAG" || falha "o segundo item não tem o peso novo: $(cat "$DIAG")"
kill -0 "$CPID" 2>/dev/null || falha "o caixa morreu"
fechar_caixa
echo "1 passed, 0 failed"
