#!/usr/bin/env bash
# Cancelamentos e reimpressão com o programa de verdade sob o Xvfb, contra o substituto (a loja de amostra exige o
# responsável nos cancelamentos) e um CUPS particular: a caixa exclui um item guardado com o código do minuto
# calculado aqui (HMAC-SHA256 de "<loja>:<minuto>" com o segredo da loja), esvazia o cupom e o cancela no F8, o
# que deixa um ".aborta" na fila; depois vende, abre o F9 trancado com a senha do gerente, digita o número do
# cupom e reimprime: os bytes na fila de impressão são os do gabarito.
# Uso: liberacao_xvfb_test.sh <pasta dos binários> <CA> <semente> <pasta das capturas> <xfechar> <gabaritos>
source "$(dirname "$0")/comum.sh"
source "$(dirname "$0")/../comum/cupsd_particular.sh"
GABARITOS=$6
cupsd_ausente && { echo "cupsd/lpadmin ausentes (scripts/deps.sh instala cups-daemon e cups-client)"; exit 77; }
command -v jq >/dev/null || falha "falta jq (rode scripts/deps.sh)"
command -v openssl >/dev/null || falha "falta openssl"

export TZ=UTC TARVIO_AGORA_FIXO=2026-01-31T14:00:00
export TARVIO_DIAG_CARRINHO=1
DIAG=$DADOS/carrinho-diag.log
SAIDA=$TMP/cups/saida

CUPSD_PID=""
encerrar_tudo() {
  [ -n "$CUPSD_PID" ] && kill "$CUPSD_PID" 2>/dev/null && wait "$CUPSD_PID" 2>/dev/null
  encerrar
}
trap encerrar_tudo EXIT

iniciar_tela
iniciar_backend --teste
iniciar_cupsd "$TMP/cups" >"$TMP/cupsd.out" 2>&1 || falha "o CUPS particular não subiu: $(cat "$TMP/cupsd.out")"

na_fila() { ls "$DADOS"/fila/*"$1" 2>/dev/null | wc -l; }
movimentos_com() { grep -l "$1" "$DADOS"/fila/*.mov "$DADOS"/fila/enviadas/*.mov 2>/dev/null | wc -l; }
item_liberado() { [ "$(movimentos_com "liberado por Código do celular (cód $CODIGO)")" -ge 1 ]; }
um_aborta() { [ "$(na_fila .aborta)" -eq 1 ]; }

entrar_na_venda
abrir_caixa

# Quatro itens; passados 30 s, cada um que sai conta para o cupom esvaziado.
for i in 1 2 3 4; do
  digitar "7890001000740"
  teclar Return
done
esperar 100 linhas_no_carrinho 4 || falha "os quatro itens não entraram no carrinho"
sleep 31

# Excluir pede o responsável: o código do minuto libera, e a venda não pede de novo.
CODIGO=$(codigo_do_minuto)
teclar Delete
sleep 0.5
capturar liberacao-pedida
digitar "$CODIGO"
teclar Return
esperar 100 item_liberado || falha "o item não saiu com o código $CODIGO"
teclar Delete Delete Delete
sleep 0.5
# O cupom esvaziado: F8 pede o cancelamento, e o Enter (depois de meio segundo) grava o registro.
teclar F8
sleep 1
capturar cupom-esvaziado
teclar Return
esperar 100 um_aborta || falha "o cupom esvaziado não deixou um .aborta na fila ($(na_fila .aborta))"

# Uma venda no dinheiro; depois o F9 trancado, a senha do gerente, o cupom 1 digitado e o Enter reimprime.
digitar "7890001000375"
teclar Return
esperar 100 linhas_no_carrinho 5 || falha "o item da venda não entrou no carrinho"
teclar F2
digitar "1"
digitar "50"
teclar Return
esperar 150 impressos_ao_menos 1 || falha "o cupom da venda não foi impresso"
teclar Escape
n=$(impressos)
teclar F9
sleep 0.5
teclar Return
digitar "gerente2025"
teclar Return
sleep 1
digitar "1"
capturar vendas-do-dia
teclar Return
esperar 150 impressos_ao_menos $((n + 1)) || falha "a reimpressão não chegou à impressora"
kill -0 "$CPID" 2>/dev/null || falha "o caixa morreu"

mkdir -p "$CAPTURAS/impressos"
ultimo=$(ls "$SAIDA" | grep '^job-[0-9]*\.bin$' | sort -t- -k2 -n | tail -1)
cp "$SAIDA/$ultimo" "$CAPTURAS/impressos/reimpressao-venda1.bin"
cmp "$GABARITOS/reimpressao-venda1.bin" "$CAPTURAS/impressos/reimpressao-venda1.bin" ||
  falha "a reimpressão difere do gabarito (obtida em $CAPTURAS/impressos/reimpressao-venda1.bin)"

fechar_caixa
echo "1 passed, 0 failed"
