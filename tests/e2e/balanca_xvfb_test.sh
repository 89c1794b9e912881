#!/usr/bin/env bash
# A balança serial de ponta a ponta: o caixa de verdade com a balança de mentira numa pty (o simulador responde ao
# ENQ). Um produto pesado entra com o peso estável da balança; com o prato mexendo ("III") logo depois, o próximo
# produto pesado não leva o peso do anterior: espera o peso novo e entra com ele. Antes, com o carrinho vazio, o
# suporte remoto manda "reiniciar_app": o caixa sai com 0 e deixa uma cópia nova rodando, que pesa depois do login.
# O carrinho é visto de fora pelo diagnóstico TARVIO_DIAG_CARRINHO ("carrinho-diag.log").
# Uso: balanca_xvfb_test.sh <pasta dos binários> <CA> <semente> <pasta das capturas> <xfechar>
source "$(dirname "$0")/comum.sh"
export TARVIO_DIAG_CARRINHO=1
DIAG=$DADOS/carrinho-diag.log
QUADRO=$TMP/quadro
STX=$'\x02'
ETX=$'\x03'

printf '%s' "$STX  1.250$ETX" >"$QUADRO"
"$BIN_DIR/simulador-balanca" 2400 "$QUADRO" >"$TMP/sim.out" 2>&1 &
SPID=$!
trap 'kill "$SPID" 2>/dev/null; wait "$SPID" 2>/dev/null; encerrar' EXIT
esperar 50 test -s "$TMP/sim.out" || falha "o simulador da balança não abriu a pty"
PORTA=$(head -1 "$TMP/sim.out")
export TARVIO_PORTAS_SERIAIS=$PORTA

# A loja de amostra com o suporte ligado; o substituto com os botões de teste (o comando do suporte).
jq '.tabelas.empresas[0].suporte_habilitado = true' "$SEMENTE" >"$TMP/semente.json"
SEMENTE=$TMP/semente.json
iniciar_tela
iniciar_backend --teste
mkdir -p "$DADOS" && printf '001' >"$DADOS/caixa.txt"
# A porta do programa antigo ("COM1") não existe aqui: a procura acha a balança, que só responde em 2400, e o
# relógio do caixa grava a porta e a velocidade em config.ini.
printf '[balanca]\nativa=1\nporta=COM1\nbaud=9600\nformato=8N1\nprotocolo=toledo\nherdou_antigo=1\n' >"$DADOS/config.ini"
iniciar_caixa
LOGIN=$JANELA
digitar_login "$CPF_CAIXA" "$SENHA_CAIXA"
esperar 300 venda_no_lugar || falha "a janela de venda não ficou à vista depois do login"
VENDA=$(janelas_visiveis)
xdotool type --window "$VENDA" --delay 20 "10000"
xdotool key --window "$VENDA" Return
esperar 300 turno_aberto || falha "o caixa não abriu o turno"
config_gravada() { grep -qx "porta=$PORTA" "$DADOS/config.ini" && grep -qx "baud=2400" "$DADOS/config.ini"; }
esperar 300 config_gravada || falha "a balança achada não foi gravada: $(cat "$DADOS/config.ini")"

# O suporte pede o reinício: o caixa sai sozinho com 0 e uma cópia nova (filha dele, não deste script) abre.
curl -sf --cacert "$CA" -X POST -H "Content-Type: application/json" -d '{"tipo":"reiniciar_app"}' \
  "$TARVIO_REST_URL/_teste/suporte/comando" >/dev/null || falha "o substituto não aceitou o comando do suporte"
esperar 600 sh -c "! kill -0 $CPID 2>/dev/null" || falha "o caixa não saiu com o reinício pedido pelo suporte"
wait "$CPID"
rc=$?
CPID=""
[ "$rc" -eq 0 ] || falha "o caixa saiu com o código $rc no reinício"
esperar 300 uma_janela || falha "a cópia nova do caixa não abriu a janela"
JANELA=$(janelas_visiveis)
LOGIN=$JANELA
CPID=$(xdotool getwindowpid "$JANELA") || falha "sem o pid da cópia nova"
kill -0 "$CPID" 2>/dev/null || falha "a cópia nova não está rodando"
curl -sf --cacert "$CA" "$TARVIO_REST_URL/_teste/tabelas/suporte_comandos" | grep -q '"msg":"reiniciando"' ||
  falha "o comando do suporte não foi concluído"
rm -f "$QUADRO.pedidos" # daqui em diante, só os pedidos da cópia nova
digitar_login "$CPF_CAIXA" "$SENHA_CAIXA"
esperar 300 venda_no_lugar || falha "a cópia nova não chegou à venda depois do login"
VENDA=$(janelas_visiveis)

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

# A cópia nova não é filha deste script: fecha pela janela e espera o pid sumir.
"$FECHAR" "$VENDA"
esperar 100 sh -c "! kill -0 $CPID 2>/dev/null" || falha "a cópia nova não terminou ao fechar a janela"
CPID=""
echo "1 passed, 0 failed"
