#!/usr/bin/env bash
# A NFC-e com o programa de verdade sob o Xvfb, contra o substituto e um CUPS particular: login, abertura, um item,
# F1, dinheiro com troco. Enquanto o substituto segura a resposta fiscal, a tela diz "Emitindo cupom fiscal…"
# (captura); depois, a tela autorizada (captura). Visto de fora: o pedido, os itens e os pagamentos subiram antes
# do POST /api/fiscal/emitir; a venda em "enviadas" tem o pedido, "autorizada" e a chave; a impressora recebeu o
# pulso forçado da gaveta e a nota terminando no corte mais o pulso. Depois, uma nota em contingência, e uma venda
# cujo pedido não tem resposta: nenhum pedido fiscal e a venda fica na "fila" sem nota.
# Uso: nfce_xvfb_test.sh <pasta dos binários> <CA> <semente> <pasta das capturas> <xfechar>
source "$(dirname "$0")/comum.sh"
source "$(dirname "$0")/../comum/cupsd_particular.sh"
cupsd_ausente && { echo "cupsd/lpadmin ausentes (scripts/deps.sh instala cups-daemon e cups-client)"; exit 77; }
command -v jq >/dev/null || falha "falta jq (rode scripts/deps.sh)"

export TARVIO_DIAG_CARRINHO=1
DIAG=$DADOS/carrinho-diag.log
SAIDA=$TMP/cups/saida
PULSO=$(printf '\x1b\x70\x00\x19\xfa\x1b\x70\x01\x19\xfa' | od -An -tx1 | tr -d ' \n')

CUPSD_PID=""
encerrar_tudo() {
  [ -n "$CUPSD_PID" ] && kill "$CUPSD_PID" 2>/dev/null && wait "$CUPSD_PID" 2>/dev/null
  encerrar
}
trap encerrar_tudo EXIT

iniciar_tela
iniciar_backend --teste
iniciar_cupsd "$TMP/cups" >"$TMP/cupsd.out" 2>&1 || falha "o CUPS particular não subiu: $(cat "$TMP/cupsd.out")"

trabalho() { ls "$SAIDA" | grep '^job-[0-9]*\.bin$' | sort -t- -k2 -n | sed -n "$1p"; }
hex() { od -An -tx1 "$SAIDA/$1" | tr -d ' \n'; }
botao() { curl -sf --cacert "$CA" -X "$1" -H "Content-Type: application/json" -d "${3:-}" "$TARVIO_REST_URL/_teste/$2"; }
em_curso() { [ "$(botao GET emcurso | jq .emCurso)" -ge 1 ]; }
# Linha (no log do substituto) da primeira requisição ao caminho; vazio sem ela.
linha_de() { grep -n "\"metodo\":\"$1\"" "$LOG_BACKEND" | grep "\"caminho\":\"$2\"" | head -1 | cut -d: -f1; }
venda_com() { jq -e "$2" "$1" >/dev/null 2>&1; }

entrar_na_venda
[ "$(cat "$DADOS"/fiscal-pronto-*.txt 2>/dev/null)" = "1" ] || falha "a loja de amostra não ficou pronta para a NFC-e"

abrir_caixa

# ---- venda 1: autorizada, com o serviço segurando a resposta ----
armar_falha '{"metodo":"POST","caminho":"/api/fiscal/emitir","vezes":1,"atrasoMs":6000}'
digitar "7890001000375"
teclar Return
esperar 100 linhas_no_carrinho 1 || falha "o item da venda 1 não entrou no carrinho"
teclar F1
digitar "1"
digitar "50"
teclar Return
esperar 150 em_curso || falha "o pedido da nota não chegou ao substituto"
sleep 0.5
capturar nfce-emitindo
captura_desenhada nfce-emitindo
teclar Return # impaciente: não pode fechar o resultado que ainda não apareceu
esperar 200 impressos_ao_menos 2 || falha "a nota da venda 1 não foi impressa ($(impressos) trabalhos)"
sleep 1
capturar nfce-autorizada
captura_desenhada nfce-autorizada

[ "$(hex "$(trabalho 1)")" = "$PULSO" ] || falha "o primeiro trabalho não é o pulso forçado da gaveta"
[[ "$(hex "$(trabalho 2)")" == *"1d5601$PULSO" ]] || falha "a nota não termina no corte mais o pulso"
grep -q "DANFE NFC-e" "$SAIDA/$(trabalho 2)" || falha "o segundo trabalho não é a nota"

emitir=$(linha_de POST /api/fiscal/emitir)
[ -n "$emitir" ] || falha "nenhum POST /api/fiscal/emitir"
for c in /rest/v1/pedidos /rest/v1/pedido_itens /rest/v1/pedido_pagamentos; do
  l=$(linha_de POST "$c")
  [ -n "$l" ] && [ "$l" -lt "$emitir" ] || falha "POST $c não veio antes do pedido da nota"
done
VENDA1=$(ls "$DADOS"/fila/enviadas/*.json | head -1)
venda_com "$VENDA1" '.local.pedido_id != null and .local.pedido_id != "" and .local.nfce == "autorizada" and
  (.local.nfce_chave | test("^[0-9]{44}$"))' || falha "a venda 1 em enviadas não tem pedido, nota e chave: $(cat "$VENDA1")"

teclar Return # fecha a tela fiscal
teclar Escape # fecha o troco

# ---- venda 2: contingência ----
botao POST fiscal '{"modo":"contingencia"}' >/dev/null || falha "o substituto não armou a contingência"
n=$(impressos)
digitar "7890001000740"
teclar Return
esperar 100 linhas_no_carrinho 2 || falha "o item da venda 2 não entrou no carrinho"
teclar F1
digitar "2"
teclar Return
esperar 200 impressos_ao_menos $((n + 1)) || falha "a nota em contingência não foi impressa"
sleep 1
capturar nfce-contingencia
grep -q "EMITIDA EM CONTINGENCIA" "$SAIDA/$(trabalho $((n + 1)))" || falha "a nota não diz contingência"
contingencia() { grep -l '"nfce":"contingencia"' "$DADOS"/fila/enviadas/*.json >/dev/null 2>&1; }
esperar 50 contingencia || falha "nenhuma venda registrada com contingencia"
teclar Return

# ---- venda 3: o pedido não tem resposta ----
armar_falha '{"caminho":"/rest/v1/*","vezes":50,"recusar":true}'
antes=$(wc -l <"$LOG_BACKEND")
n=$(impressos)
digitar "7890001000740"
teclar Return
esperar 100 linhas_no_carrinho 3 || falha "o item da venda 3 não entrou no carrinho"
teclar F1
digitar "2"
teclar Return
sem_subir() {
  local f
  for f in "$DADOS"/fila/*.json; do [ -f "$f" ] && echo "$f"; done | head -1
}
esperar 150 test -n "$(sem_subir)" || falha "a venda 3 não ficou na fila"
sleep 2
capturar nfce-sem-internet
captura_desenhada nfce-sem-internet
tail -n +"$((antes + 1))" "$LOG_BACKEND" | grep -q '"caminho":"/api/fiscal' && falha "houve pedido fiscal sem a venda no servidor"
venda_com "$(sem_subir)" '.local.nfce == null' || falha "a venda 3 ganhou local.nfce sem nota"
[ "$(impressos)" -eq "$n" ] || falha "saiu papel para a venda 3"
botao DELETE falhas >/dev/null
teclar Return

kill -0 "$CPID" 2>/dev/null || falha "o caixa morreu"
fechar_caixa
echo "1 passed, 0 failed"
